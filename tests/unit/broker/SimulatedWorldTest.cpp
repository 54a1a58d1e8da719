/*
 * Checks the simulated world on its own, without sockets. It covers that a seed fixes the world's
 * whole course, that clients leave and arrive while every client number stays unique, and that
 * periodic processes start, stop and disable on schedule. It also checks that async processes pass
 * through their states and that the debug stream keeps its rate, level mix and burst limit. Time
 * moves through Step, which advances the world by a relative number of microseconds, and whole
 * worlds are compared as the raw reply bytes of a RequestDispatcher built over them. A last suite
 * checks ClientIdPool's numbering by itself.
 */
#include "broker/SimulatedWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "broker/ClientIdPool.h"
#include "broker/ReplyEncoder.h"
#include "broker/RequestDispatcher.h"
#include "broker/SessionTable.h"
#include "transport/FieldCodecs.h"

namespace farweave {
namespace {

// World time is kept in microseconds, so this is one second.
constexpr std::int64_t kSecond = 1000000;

// Settings for 60 clients and 30 processes of each kind, with five debug messages a second. The
// rate is per second, as the later check of 10 a second over 3.5 s giving 35 messages bears out.
WorldSettings SmallWorld(std::uint64_t seed) {
    WorldSettings settings;
    settings.seed = seed;
    settings.clientCount = 60;
    settings.periodicCount = 30;
    settings.asyncCount = 30;
    settings.debugRate = 5.0;
    return settings;
}

// Advances relative to the world's current time. The messages produced go to out when it is given
// and are dropped otherwise.
void Step(SimulatedWorld& world, std::int64_t micros, std::vector<DebugMessage>* out = nullptr) {
    std::vector<DebugMessage> messages;
    world.AdvanceTo(world.NowMicros() + micros, messages);
    if (out != nullptr) {
        out->insert(out->end(), messages.begin(), messages.end());
    }
}

// Every reply the world can give, as bytes: what a monitor would see of it.
std::vector<std::uint8_t> Fingerprint(SimulatedWorld& world) {
    SessionTable sessions;
    ReplyEncoder encoder{FaultSettings{}};
    RequestDispatcher dispatcher(world, sessions, encoder);
    std::vector<std::uint8_t> all;
    const auto add = [&](Packet& request) {
        const auto outcome = dispatcher.Handle(request);
        EXPECT_TRUE(outcome.reply.has_value());
        if (outcome.reply) {
            all.insert(all.end(), outcome.reply->begin(), outcome.reply->end());
        }
    };
    Packet clients(3, 0);
    WriteInt32(clients, 1);
    WriteInt32(clients, 0);
    add(clients);
    // Periodic processes come in list order and async ones in the map's ascending id order, so two
    // equal worlds are walked identically.
    for (const auto& process : world.Periodic().Processes()) {
        Packet info(7, 89);
        WriteInt32(info, 1);
        WriteString(info, WideString(std::u16string_view(process.path)));
        add(info);
    }
    for (const auto& entry : world.Async().Processes()) {
        for (const std::uint16_t sub : {137, 135, 136, 141, 142, 139, 140}) {
            Packet request(7, sub);
            WriteInt32(request, entry.first);
            WriteInt32(request, 0);
            add(request);
        }
    }
    return all;
}

// Looks a process up by its full path and records a test failure when the world has none.
const SimPeriodicProcess& Process(const SimulatedWorld& world, const std::u16string& path) {
    const SimPeriodicProcess* process = world.Periodic().Find(path);
    EXPECT_NE(process, nullptr);
    return *process;
}

// Ninety steps of 20 s take each world through half an hour. Worlds with the same seed must agree
// on every reply byte and on every debug message's text and client. A neighbouring seed must give
// different replies.
TEST(SimulatedWorldTest, SameSeedAndStepsGiveTheSameWorld) {
    SimulatedWorld a(SmallWorld(42));
    SimulatedWorld b(SmallWorld(42));
    SimulatedWorld other(SmallWorld(43));
    std::vector<DebugMessage> messagesA;
    std::vector<DebugMessage> messagesB;
    for (int i = 0; i < 90; ++i) {
        Step(a, 20 * kSecond, &messagesA);
        Step(b, 20 * kSecond, &messagesB);
        Step(other, 20 * kSecond);
    }
    EXPECT_EQ(Fingerprint(a), Fingerprint(b));
    EXPECT_NE(Fingerprint(a), Fingerprint(other));
    ASSERT_EQ(messagesA.size(), messagesB.size());
    for (std::size_t i = 0; i < messagesA.size(); ++i) {
        EXPECT_EQ(messagesA[i].text, messagesB[i].text);
        EXPECT_EQ(messagesA[i].clientId, messagesB[i].clientId);
    }
}

// Two hours in one-minute steps with 200 clients. The two set differences collect the numbers that
// left and those that are new. The population must stay between 150 and 250.
TEST(SimulatedWorldTest, ClientsComeAndGoAndTheirCountersGrow) {
    WorldSettings settings = SmallWorld(5);
    settings.clientCount = 200;
    SimulatedWorld world(settings);
    std::set<std::uint16_t> before;
    for (const auto& client : world.Clients().Clients()) {
        before.insert(client.id);
    }
    // This is a copy taken at the start. It still reports a larger counter later, because
    // CounterAt derives the count from the time it is given.
    const SimClient first = world.Clients().Clients().front();
    const std::int64_t start = world.NowMicros();
    for (int minute = 0; minute < 120; ++minute) {
        Step(world, 60 * kSecond);
    }
    std::set<std::uint16_t> after;
    for (const auto& client : world.Clients().Clients()) {
        after.insert(client.id);
    }
    std::vector<std::uint16_t> gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(gone));
    std::vector<std::uint16_t> arrived;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(arrived));
    EXPECT_FALSE(gone.empty());
    EXPECT_FALSE(arrived.empty());
    EXPECT_GT(after.size(), 150u);
    EXPECT_LT(after.size(), 250u);
    const auto grown = first.CounterAt(SimClient::kPacketsRead, world.NowMicros());
    EXPECT_GT(grown, first.CounterAt(SimClient::kPacketsRead, start));
}

// After the fourth client is disconnected it can no longer be found, the list drops from 60 to 59,
// and a second disconnect of the same number is refused. Within the next 31 s a client with a
// number not seen before must appear.
TEST(SimulatedWorldTest, DisconnectRemovesAClientAndANewcomerFollows) {
    SimulatedWorld world(SmallWorld(9));
    std::set<std::uint16_t> before;
    for (const auto& client : world.Clients().Clients()) {
        before.insert(client.id);
    }
    const std::uint16_t id = world.Clients().Clients()[3].id;
    ASSERT_TRUE(world.Clients().Disconnect(id, world.NowMicros()));
    EXPECT_EQ(world.Clients().Find(id), nullptr);
    EXPECT_EQ(world.Clients().Clients().size(), 59u);
    EXPECT_FALSE(world.Clients().Disconnect(id, world.NowMicros()));
    Step(world, 31 * kSecond);
    const auto& clients = world.Clients().Clients();
    EXPECT_TRUE(std::any_of(clients.begin(), clients.end(),
                            [&](const SimClient& c) { return before.count(c.id) == 0; }));
}

// Every client is listed once, under a number the pool holds for it, and each that left has a
// newcomer on the way.
void ExpectConsistent(SimulatedWorld& world, std::size_t monitors) {
    const auto& clients = world.Clients().Clients();
    // The vector is sized kLast + 1, so a client number indexes it directly.
    std::vector<bool> seen(ClientIdPool::kLast + 1, false);
    for (const SimClient& client : clients) {
        ASSERT_GE(client.id, ClientIdPool::kFirst);
        ASSERT_FALSE(seen[client.id]) << "client number " << client.id << " given twice";
        seen[client.id] = true;
        ASSERT_TRUE(world.Ids().InUse(client.id));
        ASSERT_EQ(world.Clients().Find(client.id), &client);
    }
    EXPECT_EQ(world.Ids().Count(), clients.size() + monitors);
    EXPECT_EQ(clients.size() + world.Clients().Arriving(), 65535u);
}

// A world at kMaxClients uses all 65535 numbers, so the pool has none left and Allocate returns
// -1.
TEST(SimulatedWorldTest, TheLargestWorldGivesEveryNumberOnceAndKeepsThemDistinctAsClientsChurn) {
    WorldSettings settings = SmallWorld(17);
    settings.clientCount = WorldSettings::kMaxClients;
    SimulatedWorld world(settings);
    ASSERT_EQ(world.Clients().Clients().size(), 65535u);
    ExpectConsistent(world, 0);
    ClientIdPool& ids = world.Ids();
    EXPECT_EQ(ids.Allocate(), -1);

    // A disconnect in the middle of the list and at its end.
    for (const std::size_t index : {std::size_t{100}, world.Clients().Clients().size() - 1}) {
        const std::uint16_t id = world.Clients().Clients()[index].id;
        ASSERT_TRUE(world.Clients().Disconnect(id, world.NowMicros()));
        EXPECT_EQ(world.Clients().Find(id), nullptr);
        ExpectConsistent(world, 0);
    }
    // Newcomers are recognised by number and connect time together, because a freed number is
    // given again and the number alone cannot tell a newcomer from the client it replaced.
    std::set<std::pair<std::uint16_t, std::int64_t>> first;
    for (const SimClient& client : world.Clients().Clients()) {
        first.emplace(client.id, client.connectedMicros);
    }
    // Twelve five-minute steps make one hour of churn, with the consistency check after each one.
    for (int step = 0; step < 12; ++step) {
        Step(world, 5 * 60 * kSecond);
        ExpectConsistent(world, 0);
    }
    std::size_t newcomers = 0;
    for (const SimClient& client : world.Clients().Clients()) {
        newcomers += first.count({client.id, client.connectedMicros}) == 0 ? 1 : 0;
    }
    // Numbers freed by leavers went to newcomers while every other number stayed taken.
    EXPECT_GT(newcomers, 1000u);
}

// MakeRoom removes one client from the full world, which frees a number for the monitor and leaves
// 65534 clients. While the monitor holds that number no newcomer may take it, and the count check
// passes with one monitor. After Release the world may fill back to 65535 clients.
TEST(SimulatedWorldTest, AFullWorldMakesRoomForAMonitorAndFillsUpWhenItLeaves) {
    WorldSettings settings = SmallWorld(18);
    settings.clientCount = WorldSettings::kMaxClients;
    SimulatedWorld world(settings);
    ASSERT_TRUE(world.Clients().MakeRoom(world.NowMicros()));
    const std::int32_t monitor = world.Ids().Allocate();
    ASSERT_GT(monitor, 0);
    EXPECT_EQ(world.Clients().Find(monitor), nullptr);
    EXPECT_EQ(world.Clients().Clients().size(), 65534u);
    // A newcomer that finds every number taken waits for one: none is given twice meanwhile.
    for (int step = 0; step < 4; ++step) {
        Step(world, 2 * 60 * kSecond);
        ExpectConsistent(world, 1);
        EXPECT_EQ(world.Clients().Find(monitor), nullptr);
    }
    world.Ids().Release(monitor);
    for (int step = 0; step < 4; ++step) {
        Step(world, 2 * 60 * kSecond);
        ExpectConsistent(world, 0);
    }

    // The loop ends only because each successful MakeRoom shrinks the list. Once the list is
    // empty, MakeRoom reports false.
    SimulatedWorld small(SmallWorld(19));
    while (!small.Clients().Clients().empty()) {
        ASSERT_TRUE(small.Clients().MakeRoom(small.NowMicros()));
    }
    EXPECT_FALSE(small.Clients().MakeRoom(small.NowMicros()));
}

class PeriodicWorldTest : public ::testing::Test {
  protected:
    // Follows the first process that is enabled and has a scheduled next run.
    PeriodicWorldTest() : world_(SmallWorld(11)) {
        // An enabled process with a schedule, to follow through its life.
        for (const auto& process : world_.Periodic().Processes()) {
            if (!process.disabled && process.nextMicros != 0) {
                path_ = process.path;
                break;
            }
        }
    }
    // Reads the process's current flags from the schedule through FlagsOf.
    std::uint32_t Flags() { return world_.Periodic().FlagsOf(Process(world_, path_)); }

    SimulatedWorld world_;
    std::u16string path_;
};

TEST_F(PeriodicWorldTest, ARunStartsOnScheduleAndEndsAfterItsDuration) {
    const SimPeriodicProcess before = Process(world_, path_);
    // Stops one second short of the scheduled start. With now at 0 and nextMicros at 90 s, this
    // step is 89 s, and the next step lands exactly on 90 s.
    Step(world_, before.nextMicros - world_.NowMicros() - kSecond);
    EXPECT_EQ(Flags() & PeriodicSchedule::kRunning, 0u);
    Step(world_, kSecond);
    EXPECT_EQ(Flags(), PeriodicSchedule::kRunning | PeriodicSchedule::kScheduled);
    EXPECT_EQ(Process(world_, path_).lastStartMicros, before.nextMicros);
    // Starting a run moves the next start on by exactly one period, counted from the scheduled
    // time and not from the step.
    EXPECT_EQ(Process(world_, path_).nextMicros, before.nextMicros + before.periodMicros);
    Step(world_, before.runMicros);
    const SimPeriodicProcess& after = Process(world_, path_);
    EXPECT_EQ(Flags(), PeriodicSchedule::kScheduled);
    EXPECT_EQ(after.evaluations, before.evaluations + 1);
    // The run's length becomes lastEvaluationMicros, and the run adds one evaluation.
    EXPECT_EQ(after.lastEvaluationMicros, before.runMicros);
}

// Start and stop are applied at the same moment. The run shows running with stop requested, then
// stopping after one second, then neither after two. The cut-short run still counts as an
// evaluation that lasted 2 s.
TEST_F(PeriodicWorldTest, StopGoesThroughStopRequestedAndStopping) {
    const auto now = world_.NowMicros();
    ASSERT_EQ(world_.Periodic().Apply(path_, PeriodicSchedule::kStart, now),
              PeriodicSchedule::Outcome::kDone);
    const std::uint32_t evaluations = Process(world_, path_).evaluations;
    ASSERT_EQ(world_.Periodic().Apply(path_, PeriodicSchedule::kStop, now),
              PeriodicSchedule::Outcome::kDone);
    EXPECT_EQ(Flags() & (PeriodicSchedule::kRunning | PeriodicSchedule::kStopRequested),
              PeriodicSchedule::kRunning | PeriodicSchedule::kStopRequested);
    Step(world_, kSecond);
    EXPECT_EQ(Flags() & (PeriodicSchedule::kStopRequested | PeriodicSchedule::kStoppingFlag),
              PeriodicSchedule::kStoppingFlag);
    Step(world_, kSecond);
    EXPECT_EQ(Flags() & (PeriodicSchedule::kRunning | PeriodicSchedule::kStoppingFlag), 0u);
    EXPECT_EQ(Process(world_, path_).evaluations, evaluations + 1);
    EXPECT_EQ(Process(world_, path_).lastEvaluationMicros, 2 * kSecond);
}

// Disable leaves a run in progress going, with only running and disabled set, and the run ends
// within 10 s. Three days then bring no evaluations. Enable restores only the scheduled flag and a
// next start in the future.
TEST_F(PeriodicWorldTest, DisableWaitsForTheRunAndStopsTheSchedule) {
    const auto now = world_.NowMicros();
    world_.Periodic().Apply(path_, PeriodicSchedule::kStart, now);
    world_.Periodic().Apply(path_, PeriodicSchedule::kDisable, now);
    EXPECT_EQ(Flags(), PeriodicSchedule::kRunning | PeriodicSchedule::kDisabled);
    Step(world_, 10 * kSecond);
    EXPECT_EQ(Flags(), PeriodicSchedule::kDisabled);
    const std::uint32_t evaluations = Process(world_, path_).evaluations;
    Step(world_, 3 * 86400 * kSecond);
    EXPECT_EQ(Process(world_, path_).evaluations, evaluations);
    world_.Periodic().Apply(path_, PeriodicSchedule::kEnable, world_.NowMicros());
    EXPECT_EQ(Flags(), PeriodicSchedule::kScheduled);
    EXPECT_GT(Process(world_, path_).nextMicros, world_.NowMicros());
}

// With every process disabled at once, a full day adds no evaluations. Each process shows the
// all-disabled flag without scheduled, and a start is refused.
TEST_F(PeriodicWorldTest, AllDisabledStopsEveryScheduleAndRefusesStarts) {
    world_.Periodic().SetAllDisabled(true);
    std::vector<std::uint32_t> evaluations;
    for (const auto& process : world_.Periodic().Processes()) {
        evaluations.push_back(process.evaluations);
    }
    Step(world_, 86400 * kSecond);
    for (std::size_t i = 0; i < evaluations.size(); ++i) {
        const auto& process = world_.Periodic().Processes()[i];
        EXPECT_EQ(process.evaluations, evaluations[i]);
        EXPECT_EQ(world_.Periodic().FlagsOf(process) &
                      (PeriodicSchedule::kAllDisabled | PeriodicSchedule::kScheduled),
                  PeriodicSchedule::kAllDisabled);
    }
    EXPECT_EQ(world_.Periodic().Apply(path_, PeriodicSchedule::kStart, world_.NowMicros()),
              PeriodicSchedule::Outcome::kRefused);
}

// Stop, enable and disable on a path the world lacks report an unknown process. A start is refused
// for a path containing a comma or an empty path, and codes 2 and -1 are refused even on a known
// path.
TEST_F(PeriodicWorldTest, OperationsOnUnknownPathsAndCodes) {
    struct Case {
        std::u16string path;
        std::int32_t code;
        PeriodicSchedule::Outcome outcome;
    };
    const std::vector<Case> cases = {
        {u"C:\\nowhere\\x.prc", PeriodicSchedule::kStop,
         PeriodicSchedule::Outcome::kUnknownProcess},
        {u"C:\\nowhere\\x.prc", PeriodicSchedule::kEnable,
         PeriodicSchedule::Outcome::kUnknownProcess},
        {u"C:\\nowhere\\x.prc", PeriodicSchedule::kDisable,
         PeriodicSchedule::Outcome::kUnknownProcess},
        {u"C:\\a,b\\x.prc", PeriodicSchedule::kStart, PeriodicSchedule::Outcome::kRefused},
        {u"", PeriodicSchedule::kStart, PeriodicSchedule::Outcome::kRefused},
        {path_, 2, PeriodicSchedule::Outcome::kRefused},
        {path_, -1, PeriodicSchedule::Outcome::kRefused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(world_.Periodic().Apply(c.path, c.code, world_.NowMicros()), c.outcome) << c.code;
    }
}

// Unlike the other operations, a start on an unknown path adds the process, so the list grows by
// one and the new process is running at once.
TEST_F(PeriodicWorldTest, StartingAnUnknownPathAddsAndRunsIt) {
    const std::size_t count = world_.Periodic().Processes().size();
    ASSERT_EQ(world_.Periodic().Apply(u"C:\\Processes\\New\\adhoc.prc", PeriodicSchedule::kStart,
                                      world_.NowMicros()),
              PeriodicSchedule::Outcome::kDone);
    EXPECT_EQ(world_.Periodic().Processes().size(), count + 1);
    // Paths compare without regard to letter case.
    const auto* process = world_.Periodic().Find(u"c:\\processes\\new\\ADHOC.prc");
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(process->running);
}

// One three-hour step must end exactly where 10800 one-second steps do, so AdvanceTo catches up
// every start, end and reschedule missed within a single long step.
TEST(SimulatedWorldTest, ALongStepCountsRunsAsSmallStepsDo) {
    SimulatedWorld stepped(SmallWorld(21));
    SimulatedWorld jumped(SmallWorld(21));
    for (int i = 0; i < 3 * 3600; ++i) {
        Step(stepped, kSecond);
    }
    Step(jumped, 3 * 3600 * kSecond);
    ASSERT_EQ(stepped.Periodic().Processes().size(), jumped.Periodic().Processes().size());
    for (std::size_t i = 0; i < stepped.Periodic().Processes().size(); ++i) {
        const auto& a = stepped.Periodic().Processes()[i];
        const auto& b = jumped.Periodic().Processes()[i];
        EXPECT_EQ(a.evaluations, b.evaluations) << i;
        EXPECT_EQ(a.lastStartMicros, b.lastStartMicros) << i;
        EXPECT_EQ(a.nextMicros, b.nextMicros) << i;
        EXPECT_EQ(a.running, b.running) << i;
    }
}

// Three hundred async processes over 60 steps of 30 s. The set stays at 300 throughout. A running
// process has a start time no later than now. A finished one (state kComplete or above) ends no
// earlier than it started, and its message carries both a semicolon and a line break.
TEST(SimulatedWorldTest, AsyncProcessesMoveThroughTheirStates) {
    WorldSettings settings = SmallWorld(3);
    settings.asyncCount = 300;
    SimulatedWorld world(settings);
    std::set<std::int32_t> states;
    bool sawDtd = false;
    bool sawNumber = false;
    bool sawBroken = false;
    for (int i = 0; i < 60; ++i) {
        Step(world, 30 * kSecond);
        EXPECT_EQ(world.Async().Processes().size(), 300u);
        for (const auto& [id, process] : world.Async().Processes()) {
            states.insert(process.state);
            if (process.state == SimAsyncProcess::kRunning) {
                EXPECT_NE(process.startMicros, 0);
                EXPECT_LE(process.startMicros, world.NowMicros());
            }
            if (process.state >= SimAsyncProcess::kComplete) {
                EXPECT_GE(process.endMicros, process.startMicros);
                EXPECT_NE(process.message.find(u';'), std::u16string::npos);
                EXPECT_NE(process.message.find(u'\n'), std::u16string::npos);
                const auto& value = process.returnValue;
                // Across all finished processes the return values must include a document type
                // declaration, a mismatched-tag fragment and a value made only of digits.
                sawDtd |= value.find(u"<!DOCTYPE") != std::u16string::npos;
                sawBroken |= value.find(u"<status>partial</result>") != std::u16string::npos;
                sawNumber |= !value.empty() &&
                             std::all_of(value.begin(), value.end(),
                                         [](char16_t c) { return c >= u'0' && c <= u'9'; });
            }
        }
    }
    EXPECT_EQ(states, (std::set<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(sawDtd);
    EXPECT_TRUE(sawNumber);
    EXPECT_TRUE(sawBroken);
}

// The first process still waiting or running and the first finished one are picked in id order.
// Stopping the waiting one ends it in kError at the current time. Stopping the finished one, or id
// 1, returns false.
TEST(SimulatedWorldTest, StoppingAnAsyncProcessEndsItInError) {
    SimulatedWorld world(SmallWorld(8));
    std::int32_t waiting = 0;
    std::int32_t finished = 0;
    for (const auto& [id, process] : world.Async().Processes()) {
        if (process.state <= SimAsyncProcess::kRunning && waiting == 0) {
            waiting = id;
        }
        if (process.state >= SimAsyncProcess::kComplete && finished == 0) {
            finished = id;
        }
    }
    ASSERT_NE(waiting, 0);
    ASSERT_NE(finished, 0);
    EXPECT_TRUE(world.Async().Stop(waiting, world.NowMicros()));
    EXPECT_EQ(world.Async().Find(waiting)->state, SimAsyncProcess::kError);
    EXPECT_EQ(world.Async().Find(waiting)->endMicros, world.NowMicros());
    EXPECT_FALSE(world.Async().Stop(finished, world.NowMicros()));
    EXPECT_FALSE(world.Async().Stop(1, world.NowMicros()));
}

// Ten messages a second over seven half-second steps (3.5 s) gives exactly 35. The weights put all
// messages at level 3. Each text holds a CRLF pair and a tab, and any nonzero client number must
// belong to a client present in the world.
TEST(SimulatedWorldTest, DebugMessagesKeepTheirRateAndLevelMix) {
    WorldSettings settings = SmallWorld(4);
    settings.debugRate = 10.0;
    settings.levelWeights = {0, 0, 0, 1, 0};
    SimulatedWorld world(settings);
    std::vector<DebugMessage> messages;
    for (int i = 0; i < 7; ++i) {
        Step(world, kSecond / 2, &messages);
    }
    ASSERT_EQ(messages.size(), 35u);
    for (const auto& message : messages) {
        EXPECT_EQ(message.level, 3u);
        EXPECT_NE(message.text.find(u"\r\n"), std::u16string::npos);
        EXPECT_NE(message.text.find(u'\t'), std::u16string::npos);
        if (message.clientId != 0) {
            EXPECT_NE(world.Clients().Find(message.clientId), nullptr);
        }
    }
}

TEST(SimulatedWorldTest, TheNextMessageIsDueWhenTheRateSays) {
    // A world is woken for its stream only when a message falls due: a step to that moment
    // brings exactly one, and one that stops short of it brings none.
    for (const double rate : {0.5, 2.0, 7.0, 1000.0}) {
        WorldSettings settings = SmallWorld(9);
        settings.debugRate = rate;
        SimulatedWorld world(settings);
        std::int64_t last = world.NowMicros();
        for (int i = 0; i < 5; ++i) {
            // Each due time lies after the previous one by at most a period plus 2 µs of rounding:
            // at 2 a second that is 500002 µs, and at 1000 a second 1002 µs.
            const std::int64_t due = world.NextMessageMicros();
            ASSERT_GT(due, last) << rate;
            EXPECT_LE(due - last, static_cast<std::int64_t>(1e6 / rate) + 2) << rate;
            std::vector<DebugMessage> messages;
            // Advancing to 2 µs before the due time yields nothing, and advancing onto it yields
            // exactly one message.
            world.AdvanceMessagesTo(due - 2, messages);
            EXPECT_TRUE(messages.empty()) << rate;
            world.AdvanceMessagesTo(due, messages);
            EXPECT_EQ(messages.size(), 1u) << rate;
            last = due;
        }
    }
    WorldSettings silent = SmallWorld(9);
    silent.debugRate = 0;
    // At a rate of zero no message is ever due, and kNever is returned.
    EXPECT_EQ(SimulatedWorld(silent).NextMessageMicros(), SimClient::kNever);
}

// At 100000 a second, 10 s makes 1000000 messages due. Only kMaxMessagesPerStep are delivered, and
// the rest are counted as skipped.
TEST(SimulatedWorldTest, AHugeStepSendsABoundedBurst) {
    WorldSettings settings = SmallWorld(4);
    settings.debugRate = 100000.0;
    SimulatedWorld world(settings);
    std::vector<DebugMessage> messages;
    Step(world, 10 * kSecond, &messages);
    EXPECT_EQ(messages.size(), SimulatedWorld::kMaxMessagesPerStep);
    EXPECT_EQ(world.SkippedMessages(), 1000000u - SimulatedWorld::kMaxMessagesPerStep);
}

// Numbers start at 1 and are given in turn, not lowest-free first. A number released early comes
// back only after the pool wraps past kLast. When every number is taken Allocate returns -1, and 0
// is never given.
TEST(ClientIdPoolTest, GivesNumbersInTurnSkippingThoseInUse) {
    ClientIdPool pool;
    EXPECT_EQ(pool.Allocate(), 1);
    EXPECT_EQ(pool.Allocate(), 2);
    EXPECT_EQ(pool.Allocate(), 3);
    pool.Release(2);
    EXPECT_EQ(pool.Allocate(), 4);  // in turn, not the lowest free
    for (int i = 5; i <= ClientIdPool::kLast; ++i) {
        ASSERT_EQ(pool.Allocate(), i);
    }
    EXPECT_EQ(pool.Allocate(), 2);  // wrapped to the one freed
    EXPECT_EQ(pool.Allocate(), -1);
    EXPECT_FALSE(pool.InUse(0));
}

}  // namespace
}  // namespace farweave
