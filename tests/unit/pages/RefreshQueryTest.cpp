// The refresh queries against a scripted broker, driven one question at a time (a blocking
// channel) and as a pipeline that answers every request handed out so far in one go (as an
// event loop over a fast wire would). Both drives must give the same records.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PageTestSupport.h"
#include "pages/AsyncProcessQuery.h"
#include "pages/ClientListQuery.h"
#include "pages/PeriodicListQuery.h"
#include "pages/QueryPipeline.h"
#include "transport/FieldCodecs.h"
#include "transport/MessageTypes.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"

namespace farweave {
namespace {

using testing::FakeChannel;

// Passed to every query built here. The scripted broker's answers do not depend on it.
constexpr std::int32_t kRefreshMonitorId = 12;
constexpr std::uint16_t kProcessReply = protocol::kProcessReply;

// What a request asks: its subType and, for the process requests, the process or path.
struct RefreshAsked {
    std::uint16_t messageType = 0;
    std::uint16_t subType = 0;
    std::string key;

    // Builds the key used by ScriptedBroker::faults and ScriptedBroker::asked. For example,
    // subType 89 with the key "C:\a\p2" gives "89:C:\a\p2", and a request with no key gives just
    // "89". The client-list request reads as "0".
    std::string Text() const { return std::to_string(subType) + (key.empty() ? "" : ":" + key); }
};

// The request is const, so it is read through a copy. Only process requests carry a key. A
// periodic-info request skips one int32 and then takes the path string. The periodic list and the
// async ID list carry nothing. Every other process subType has its process ID as its first int32,
// written in decimal.
RefreshAsked Read(const Packet& request) {
    Packet copy = request;
    copy.BeginRead();
    RefreshAsked asked{copy.MessageType(), copy.SubType(), {}};
    if (asked.messageType != protocol::kProcessRequest) {
        return asked;
    }
    if (asked.subType == protocol::kPeriodicInfo) {
        ReadInt32(copy);
        asked.key = ReadString(copy).ToNarrow();
    } else if (asked.subType != protocol::kPeriodicList &&
               asked.subType != protocol::kAsyncIdList) {
        asked.key = std::to_string(ReadInt32(copy));
    }
    return asked;
}

// The count written after the two zero int32s is what the reply claims. It may exceed the records
// that follow, which the case "a count above the records sent" relies on. Each record is the same
// apart from its ID.
Packet ClientListReply(const std::vector<std::uint16_t>& ids, std::uint32_t count) {
    Packet reply(0, protocol::kClientListReply);
    WriteInt32(reply, 0);
    WriteInt32(reply, 0);
    WriteUInt32(reply, count);
    for (std::uint16_t id : ids) {
        FormatTag(reply, 2);
        WriteInt16(reply, static_cast<std::int16_t>(id));
        WriteString(reply, WideString(u"10.0.0.9"));
        WriteString(reply, WideString(u"user"));
        for (std::uint32_t c = 0; c < 5; ++c) {
            WriteUInt32(reply, c);
        }
        WriteToPacket(reply, DateTime::FromDayCount(45000.0));
        WriteInt32(reply, 0);
    }
    return reply;
}

// Truthful passes the length of the asked path as the evaluation count. A record's info can then
// be checked to belong to its own path: "C:\a\p1" gives 7.
Packet InfoReply(std::uint32_t evaluations) {
    Packet reply(0, kProcessReply);
    FormatTag(reply, 2);
    WriteToPacket(reply, DateTime::FromDayCount(45000.25));
    WriteToPacket(reply, DateTime::FromDayCount(45001.5));
    WriteToPacket(reply, TimeInterval(1.0 / 86400.0));
    WriteUInt32(reply, evaluations);
    WriteUInt32(reply, 0);
    return reply;
}

// A small broker: its answer to each request, with faults by the request's text.
struct ScriptedBroker {
    std::vector<std::uint16_t> clients = {1, 2, 3};
    std::optional<std::uint32_t> clientCount;  // none: the records sent
    std::u16string periodicList = u"C:\\a\\p1,C:\\a\\p2,C:\\b\\p3,";
    std::u16string asyncList = u"5;6;7;";
    // Keyed by async ID. Truthful looks them up with at(), which throws for an ID with no state,
    // so each script gives every listed ID a state.
    std::map<std::int32_t, std::int32_t> states = {{5, 1}, {6, 3}, {7, 9}};
    // By RefreshAsked::Text(): no reply at all, or a reply of another kind, or one cut short.
    std::map<std::string, std::string> faults;
    // The Text() of every request answered, in the order they came in, including those whose reply
    // was dropped or altered.
    std::vector<std::string> asked;

    // Every request is recorded before its reply is chosen. A fault word other than "none", "kind"
    // or "short" leaves the truthful reply as it is. "kind" flips bit 0x40 of the subType so the
    // reply is of another kind. "short" sends a packet of the same subType holding a single byte.
    std::optional<Packet> Answer(const Packet& request) {
        const RefreshAsked what = Read(request);
        asked.push_back(what.Text());
        std::optional<Packet> reply = Truthful(what);
        auto fault = faults.find(what.Text());
        if (fault == faults.end() || !reply) {
            return reply;
        }
        if (fault->second == "none") {
            return std::nullopt;
        }
        if (fault->second == "kind") {
            reply->SetTypes(0, reply->SubType() ^ 0x40);
        } else if (fault->second == "short") {
            Packet cut(0, reply->SubType());
            cut.Write("\x01", 1);
            return cut;
        }
        return reply;
    }

    // Any subType without its own case, such as the async field requests, is answered with the
    // text "subType/key". This lets AsyncProcesses check that each record's object field came from
    // its own process. Start and end times are day 45000 plus the process ID.
    std::optional<Packet> Truthful(const RefreshAsked& what) const {
        if (what.messageType == protocol::kClientListRequest) {
            return ClientListReply(
                clients, clientCount.value_or(static_cast<std::uint32_t>(clients.size())));
        }
        switch (what.subType) {
            case protocol::kPeriodicList:
                return testing::StringReply(kProcessReply, WideString(periodicList));
            case protocol::kPeriodicInfo:
                return InfoReply(static_cast<std::uint32_t>(what.key.size()));
            case protocol::kAsyncIdList:
                return testing::StringReply(kProcessReply, WideString(asyncList));
            case protocol::kAsyncState:
                return testing::Int32Reply(kProcessReply, states.at(std::stoi(what.key)));
            case protocol::kAsyncStartTime:
            case protocol::kAsyncEndTime: {
                Packet reply(0, kProcessReply);
                WriteToPacket(reply, DateTime::FromDayCount(45000.0 + std::stoi(what.key)));
                return reply;
            }
            default:
                return testing::StringReply(
                    kProcessReply,
                    WideString::FromUtf8(std::to_string(what.subType) + "/" + what.key));
        }
    }
};

enum class Drive { kOneAtATime, kPipelined };

// Every request handed out so far is answered before any new one is taken, in their order.
void RunPipelined(std::vector<RefreshQuery*> queries, ScriptedBroker& broker) {
    QueryPipeline pipeline(queries);
    for (int rounds = 0; !pipeline.Done(); ++rounds) {
        ASSERT_LT(rounds, 100) << "the queries never end";
        std::vector<Packet> wave;
        while (Packet* request = pipeline.NextRequest()) {
            wave.push_back(*request);
        }
        for (const Packet& request : wave) {
            if (std::optional<Packet> reply = broker.Answer(request)) {
                pipeline.OnReply(*reply);
            } else {
                pipeline.OnLostReply();
            }
        }
    }
}

// One at a time, the FakeChannel asks the broker through its responder, and dropped replies reach
// the channel as an empty answer.
void RunBy(Drive drive, std::vector<RefreshQuery*> queries, ScriptedBroker& broker) {
    if (drive == Drive::kPipelined) {
        RunPipelined(queries, broker);
        return;
    }
    FakeChannel channel;
    channel.responder = [&broker](const Packet& request) { return broker.Answer(request); };
    channel.RunQueries(queries);
}

class RefreshQueryTest : public ::testing::TestWithParam<Drive> {
  protected:
    // Waves are used only for the pipelined drive. TheOrderOfTheRequests shows that
    // process-by-process gives the same order under either drive.
    AsyncProcessQuery::Order Order() const {
        return GetParam() == Drive::kPipelined ? AsyncProcessQuery::Order::kWaves
                                               : AsyncProcessQuery::Order::kProcessByProcess;
    }
    ScriptedBroker broker;
};

// count is the count the reply claims, with none meaning the number of records sent. arrived and
// records are the expected Arrived() and record count.
struct ClientCase {
    const char* name;
    std::vector<std::uint16_t> clients;
    std::optional<std::uint32_t> count;
    std::map<std::string, std::string> faults;
    bool arrived;
    std::size_t records;
};

// A reply cut short still counts as arrived but yields no records, while a reply of another kind
// or no reply counts as not arrived. Every case asks exactly one request, since the client list
// asks nothing further. The fault key "0" is the client-list request's Text().
TEST_P(RefreshQueryTest, ClientList) {
    const ClientCase cases[] = {
        {"three", {1, 2, 3}, {}, {}, true, 3},
        {"empty", {}, {}, {}, true, 0},
        {"a count above the records sent", {1, 2}, 100000, {}, true, 2},
        {"no reply", {1}, {}, {{"0", "none"}}, false, 0},
        {"a reply of another kind", {1}, {}, {{"0", "kind"}}, false, 0},
        {"a reply cut short", {1}, {}, {{"0", "short"}}, true, 0},
    };
    for (const ClientCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBroker script;
        script.clients = c.clients;
        script.clientCount = c.count;
        script.faults = c.faults;
        ClientListQuery query(kRefreshMonitorId);
        RunBy(GetParam(), {&query}, script);
        EXPECT_TRUE(query.Done());
        EXPECT_EQ(query.Arrived(), c.arrived);
        EXPECT_FALSE(query.Unsent());
        ASSERT_EQ(query.Records().size(), c.records);
        for (std::size_t i = 0; i < c.records; ++i) {
            EXPECT_EQ(query.Records()[i].id, c.clients[i]);
        }
        EXPECT_EQ(script.asked.size(), 1u);
    }
}

// With failSend set, nothing goes out: the query ends Unsent and not Arrived, and RunQueries
// returns 0.
TEST(ClientListQueryTest, ARequestThatCannotGoOutIsUnsent) {
    FakeChannel channel;
    channel.failSend = true;
    ClientListQuery query(kRefreshMonitorId);
    RefreshQuery* queries[] = {&query};
    EXPECT_EQ(channel.RunQueries(queries), 0u);
    EXPECT_TRUE(query.Done());
    EXPECT_TRUE(query.Unsent());
    EXPECT_FALSE(query.Arrived());
}

struct PeriodicCase {
    const char* name;
    std::u16string list;
    std::map<std::string, std::string> faults;
    bool listArrived;
    // Per process of the list: whether its information arrived.
    std::vector<bool> infos;
};

// Fault keys are request texts: "99" for the list, "89:" plus a path for one process's
// information. One information request goes out per listed process even when a neighbour's fails.
// A failed information leaves its record in place without info. A list cut short counts as not
// arrived here, unlike the client list. Complete() holds only if the list arrived and every
// information did.
TEST_P(RefreshQueryTest, PeriodicList) {
    const PeriodicCase cases[] = {
        {"three", u"C:\\a\\p1,C:\\a\\p2,C:\\b\\p3,", {}, true, {true, true, true}},
        {"empty", u"", {}, true, {}},
        {"text after the last separator is no process", u"C:\\a\\p1,C:\\a\\p2", {}, true, {true}},
        {"the list fails", u"C:\\a\\p1,", {{"99", "none"}}, false, {}},
        {"the list of another kind", u"C:\\a\\p1,", {{"99", "kind"}}, false, {}},
        {"the list cut short", u"C:\\a\\p1,", {{"99", "short"}}, false, {}},
        {"one information fails mid-way",
         u"C:\\a\\p1,C:\\a\\p2,C:\\b\\p3,",
         {{"89:C:\\a\\p2", "none"}},
         true,
         {true, false, true}},
        {"one information of another kind",
         u"C:\\a\\p1,C:\\a\\p2,C:\\b\\p3,",
         {{"89:C:\\b\\p3", "kind"}},
         true,
         {true, true, false}},
        {"one information cut short",
         u"C:\\a\\p1,C:\\a\\p2,",
         {{"89:C:\\a\\p1", "short"}},
         true,
         {false, true}},
    };
    for (const PeriodicCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBroker script;
        script.periodicList = c.list;
        script.faults = c.faults;
        PeriodicListQuery query(kRefreshMonitorId);
        RunBy(GetParam(), {&query}, script);
        EXPECT_TRUE(query.Done());
        EXPECT_EQ(query.ListArrived(), c.listArrived);
        EXPECT_EQ(script.asked.size(), 1 + c.infos.size());
        const std::vector<PeriodicProcessRecord>& records = query.Records();
        ASSERT_EQ(records.size(), c.infos.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].info.has_value(), c.infos[i]) << i;
            if (records[i].info) {
                // The information is the one asked for this process, not a neighbour's.
                EXPECT_EQ(records[i].info->evaluations, records[i].FullPath().ToNarrow().size());
            }
        }
        EXPECT_EQ(query.Complete(),
                  c.listArrived && std::count(c.infos.begin(), c.infos.end(), false) == 0);
    }
    // With the default list, the last path is split at its final backslash: "C:\b\p3" gives the
    // process "p3" and the path "C:\b".
    ScriptedBroker script;
    PeriodicListQuery query(kRefreshMonitorId);
    RunBy(GetParam(), {&query}, script);
    ASSERT_EQ(query.Records().size(), 3u);
    EXPECT_EQ(query.Records()[2].process.ToNarrow(), "p3");
    EXPECT_EQ(query.Records()[2].path.ToNarrow(), "C:\\b");
}

struct AsyncCase {
    const char* name;
    std::u16string list;
    std::map<std::int32_t, std::int32_t> states;
    std::map<std::string, std::string> faults;
    bool hideComplete;
    bool listArrived;
    // The IDs listed, and the state slot of each.
    std::vector<std::int32_t> ids;
    // The StateSlot of each record's state, in record order.
    std::vector<std::size_t> slots;
    // Every request the broker saw: one list, one state per ID, and six field requests per process
    // that is not hidden.
    std::size_t requests;
};

// Worked counts: "three" asks 1 + 3 + 3×6 = 22. With the complete process hidden, 1 + 3 + 2×6 =
// 16. When the state of 6 is dropped, 5 and 7 are hidden and 6 keeps slot 5, which is 1 + 3 + 6 =
// 10. States 9 and -1 both fall into slot 5 and stay listed.
TEST_P(RefreshQueryTest, AsyncProcesses) {
    const std::string state = std::to_string(protocol::kAsyncState);
    const std::string list = std::to_string(protocol::kAsyncIdList);
    const AsyncCase cases[] = {
        {"three", u"5;6;7;", {{5, 1}, {6, 3}, {7, 2}}, {}, false, true, {5, 6, 7}, {1, 3, 2}, 22},
        {"empty", u"", {}, {}, false, true, {}, {}, 1},
        {"the list fails", u"5;", {{5, 1}}, {{list, "none"}}, false, false, {}, {}, 1},
        {"the list of another kind", u"5;", {{5, 1}}, {{list, "kind"}}, false, false, {}, {}, 1},
        // A hidden state gets no more requests and is left out.
        {"complete hidden",
         u"5;6;7;",
         {{5, 1}, {6, 3}, {7, 2}},
         {},
         true,
         true,
         {5, 7},
         {1, 2},
         16},
        // A state that did not arrive lists the process whatever the filter, with its fields.
        {"a state fails mid-way",
         u"5;6;7;",
         {{5, 3}, {6, 3}, {7, 3}},
         {{state + ":6", "none"}},
         true,
         true,
         {6},
         {5},
         10},
        {"a state of another kind",
         u"5;6;",
         {{5, 3}, {6, 1}},
         {{state + ":5", "kind"}},
         true,
         true,
         {5, 6},
         {5, 1},
         15},
        // States outside the broker's numbers count in the last slot and are never hidden.
        {"states out of range", u"5;6;", {{5, 9}, {6, -1}}, {}, true, true, {5, 6}, {5, 5}, 15},
    };
    for (const AsyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBroker script;
        script.asyncList = c.list;
        script.states = c.states;
        script.faults = c.faults;
        const bool hideComplete = c.hideComplete;
        // The filter sees only states that arrived, and hides state 3 only when the case asks for
        // it. A record whose state never arrived is kept anyway.
        AsyncProcessQuery query(kRefreshMonitorId, Order(), [hideComplete](std::int32_t state) {
            return !(hideComplete && state == 3);
        });
        RunBy(GetParam(), {&query}, script);
        EXPECT_TRUE(query.Done());
        EXPECT_EQ(query.ListArrived(), c.listArrived);
        EXPECT_EQ(script.asked.size(), c.requests);
        std::vector<AsyncProcessRecord> records = query.TakeRecords();
        std::vector<std::int32_t> ids;
        std::vector<std::size_t> slots;
        // The field checks below run for every record, including one whose state failed, so its
        // fields must still have been asked and stored.
        for (const AsyncProcessRecord& record : records) {
            ids.push_back(record.id);
            slots.push_back(AsyncProcessRecord::StateSlot(record.state));
            // Each field is the answer for this process.
            EXPECT_EQ(record.object.ToNarrow(),
                      std::to_string(protocol::kAsyncObject) + "/" + std::to_string(record.id));
            ASSERT_TRUE(record.end.has_value());
            EXPECT_EQ(record.end->DayCount(), 45000.0 + record.id);
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(slots, c.slots);
    }
}

// The name function gives each instantiated test a readable suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(Drives, RefreshQueryTest,
                         ::testing::Values(Drive::kOneAtATime, Drive::kPipelined),
                         [](const auto& info) {
                             return info.param == Drive::kPipelined ? "Pipelined" : "OneAtATime";
                         });

// One at a time, a process's fields follow its state, as the page always asked; in waves every
// state goes first and the fields follow.
TEST(AsyncProcessQueryTest, TheOrderOfTheRequests) {
    const std::string list = std::to_string(protocol::kAsyncIdList) + ",";
    auto state = [](std::int32_t id) {
        return std::to_string(protocol::kAsyncState) + ":" + std::to_string(id) + ",";
    };
    auto expand = [](std::int32_t id) {
        std::string text;
        for (std::uint16_t subType : AsyncProcessQuery::kFieldSubTypes) {
            text += std::to_string(subType) + ":" + std::to_string(id) + ",";
        }
        return text;
    };
    struct OrderCase {
        AsyncProcessQuery::Order order;
        Drive drive;
        std::string expected;
    };
    const OrderCase cases[] = {
        {AsyncProcessQuery::Order::kProcessByProcess, Drive::kOneAtATime,
         list + state(5) + expand(5) + state(6) + expand(6)},
        {AsyncProcessQuery::Order::kProcessByProcess, Drive::kPipelined,
         list + state(5) + expand(5) + state(6) + expand(6)},
        {AsyncProcessQuery::Order::kWaves, Drive::kPipelined,
         list + state(5) + state(6) + expand(5) + expand(6)},
    };
    for (const OrderCase& c : cases) {
        ScriptedBroker script;
        script.asyncList = u"5;6;";
        script.states = {{5, 1}, {6, 2}};
        AsyncProcessQuery query(kRefreshMonitorId, c.order);
        RunBy(c.drive, {&query}, script);
        std::string asked;
        for (const std::string& text : script.asked) {
            asked += text + ",";
        }
        EXPECT_EQ(asked, c.expected);
    }
}

// A long list is asked for in batches, so its requests never all exist at once; every process
// still gets its answer.
TEST(RefreshQueryBatchTest, ALongListGoesOutInBatches) {
    constexpr std::size_t kProcesses = 2500;
    ScriptedBroker script;
    script.periodicList.clear();
    script.asyncList.clear();
    script.states.clear();
    for (std::size_t i = 0; i < kProcesses; ++i) {
        // The lists are UTF-16 text, so each decimal ID is built through WideString.
        const std::u16string id(WideString::FromUtf8(std::to_string(i + 1)).View());
        script.periodicList += u"C:\\p\\" + id + u",";
        script.asyncList += id + u";";
        script.states[static_cast<std::int32_t>(i + 1)] = 3;
    }
    PeriodicListQuery periodic(kRefreshMonitorId);
    AsyncProcessQuery async(kRefreshMonitorId, AsyncProcessQuery::Order::kWaves,
                            [](std::int32_t state) { return state != 3; });
    for (RefreshQuery* query : std::vector<RefreshQuery*>{&periodic, &async}) {
        std::vector<Packet> list = query->NextRequests();
        ASSERT_EQ(list.size(), 1u);
        Packet reply = *script.Answer(list[0]);
        query->OnReply(0, reply);
        std::vector<Packet> first = query->NextRequests();
        // 2500 processes exceed one batch, so the first batch after the list must be full.
        EXPECT_EQ(first.size(), RefreshQuery::kMaxBatch);
        std::size_t index = 1;
        for (std::vector<Packet> batch = std::move(first); !batch.empty();
             batch = query->NextRequests()) {
            EXPECT_LE(batch.size(), RefreshQuery::kMaxBatch);
            for (const Packet& request : batch) {
                Packet answer = *script.Answer(request);
                query->OnReply(index++, answer);
            }
        }
        EXPECT_TRUE(query->Done());
        EXPECT_EQ(index, 1 + kProcesses);
    }
    EXPECT_TRUE(periodic.Complete());
    EXPECT_EQ(periodic.Records().size(), kProcesses);
    EXPECT_TRUE(async.ListArrived());
    EXPECT_TRUE(async.TakeRecords().empty());  // every state hidden
}

// The first wave holds only the three list requests, one per query, because no process is known
// until a list is answered. After they are answered, the client list is finished and the second
// wave holds three informations and three states.
TEST(QueryPipelineTest, TheListsShareTheFirstWaveAndRepliesFindTheirQueries) {
    ScriptedBroker script;
    ClientListQuery clients(kRefreshMonitorId);
    PeriodicListQuery periodic(kRefreshMonitorId);
    AsyncProcessQuery async(kRefreshMonitorId, AsyncProcessQuery::Order::kWaves);
    RefreshQuery* queries[] = {&clients, &periodic, &async};
    QueryPipeline pipeline(queries);
    std::vector<std::string> firstWave;
    std::vector<Packet> wave;
    while (Packet* request = pipeline.NextRequest()) {
        firstWave.push_back(Read(*request).Text());
        wave.push_back(*request);
    }
    // The client list's request has no subType.
    EXPECT_EQ(firstWave, (std::vector<std::string>{"0", std::to_string(protocol::kPeriodicList),
                                                   std::to_string(protocol::kAsyncIdList)}));
    EXPECT_EQ(pipeline.AwaitingReplies(), 3u);
    for (const Packet& request : wave) {
        Packet reply = *script.Answer(request);
        pipeline.OnReply(reply);
    }
    // The second wave: every process's information and every state, none of the lists again.
    std::size_t secondWave = 0;
    while (pipeline.NextRequest() != nullptr) {
        ++secondWave;
    }
    EXPECT_EQ(secondWave, 3u + 3u);
    EXPECT_TRUE(clients.Done());
    EXPECT_EQ(clients.Records().size(), 3u);
    EXPECT_FALSE(pipeline.Done());

    // The wire fails under the second wave: every query ends, nothing more is asked of anyone.
    pipeline.OnLostReply();
    pipeline.FailAll();
    EXPECT_TRUE(pipeline.Done());
    EXPECT_TRUE(periodic.Done());
    EXPECT_TRUE(async.Done());
    EXPECT_EQ(pipeline.NextRequest(), nullptr);
    EXPECT_EQ(pipeline.FirstFailed(), 1u);
    // The six sent, and the fields the three failed states still asked for, unsent.
    EXPECT_EQ(pipeline.Failures(), 6u + 3u * 6u);
    EXPECT_TRUE(periodic.ListArrived());
    EXPECT_FALSE(periodic.Complete());
    // The three async records stay, with no state and an empty object field, since their states
    // and fields never arrived.
    std::vector<AsyncProcessRecord> records = async.TakeRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].state.has_value());
    EXPECT_TRUE(records[0].object.IsEmpty());
}

// A query that waits for nothing it asked must not hold the pipeline or the channel forever.
class StuckQuery : public RefreshQuery {
  public:
    std::vector<Packet> NextRequests() override { return {}; }
    void OnReply(std::size_t, Packet&) override {}
    void OnFailure(std::size_t, bool) override {}
    bool Done() const override { return false; }
};

// The pipelined run must end within RunPipelined's round cap with the client list finished. The
// channel must still serve the query after the stuck one, returning 2.
TEST(QueryPipelineTest, AQueryWithNothingToAskEndsTheRun) {
    StuckQuery stuck;
    ClientListQuery clients(kRefreshMonitorId);
    ScriptedBroker script;
    RunPipelined({&stuck, &clients}, script);
    EXPECT_TRUE(clients.Done());

    ClientListQuery again(kRefreshMonitorId);
    RefreshQuery* sequential[] = {&stuck, &again};
    FakeChannel channel;
    channel.responder = [&script](const Packet& request) { return script.Answer(request); };
    EXPECT_EQ(channel.RunQueries(sequential), 2u);
    EXPECT_TRUE(again.Arrived());
}

}  // namespace
}  // namespace farweave
