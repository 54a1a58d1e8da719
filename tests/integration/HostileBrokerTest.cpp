// A broker that sends hostile bytes: the simulator answers truthfully and a proxy spoils one
// packet on its way to the monitor. Each test states what "nothing lost" means for its fault
// and asserts it against what the same pages showed before.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "TamperingProxy.h"
#include "broker/BrokerSimulator.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "session/MonitorEngine.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using test::TamperingProxy;
using Bytes = TamperingProxy::Bytes;
using Role = TamperingProxy::Role;
using test::AllRows;
using test::Eventually;
using test::Rows;
using test::Snapshot;

constexpr auto kReplyLimit = 2000ms;

// A tamper that spoils the first packet it is given a chance at, and counts.
struct OneShot {
    // Read by the test while the proxy's threads call the tamper.
    std::shared_ptr<std::atomic<int>> applied = std::make_shared<std::atomic<int>>(0);
    TamperingProxy::Tamper Make(std::function<bool(Role, const Bytes&, const Bytes&)> matches,
                                std::function<void(Bytes&)> spoil) const {
        auto count = applied;
        return [count, matches, spoil](Role role, const Bytes& request, Bytes& packet) {
            if (*count == 0 && matches(role, request, packet)) {
                spoil(packet);
                ++*count;
            }
        };
    }
};

bool IsReplyTo(Role role, const Bytes& request, std::uint16_t messageType, std::uint16_t subType) {
    return role == Role::Reply && request.size() >= PacketHeader::kSize &&
           TamperingProxy::MessageType(request) == messageType &&
           TamperingProxy::SubType(request) == subType;
}

void BadMagic(Bytes& packet) {
    std::copy_n("JUNK", 4, packet.begin());
}

void FourGiBLength(Bytes& packet) {
    TamperingProxy::PutLe32(packet, PacketHeader::kBodyLengthOffset, 0xFFFFFFFFu);
}

// The string field starting at body offset `at` claims far more characters than follow.
void StringPastBody(Bytes& packet, std::size_t at) {
    std::size_t length = PacketHeader::kSize + at + 1;
    packet[length] = 0xFF;
    Bytes claim = {0xF0, 0xFF, 0xFF, 0x7F};
    packet.insert(packet.begin() + static_cast<std::ptrdiff_t>(length) + 1, claim.begin(),
                  claim.end());
    TamperingProxy::FixBodyLength(packet);
}

class HostileBrokerTest : public test::EngineFixture {
  protected:
    void Start(FaultSettings faults = {}) {
        StartBroker(faults);
        tamper_ = &AddProxy<TamperingProxy>();
        StartEngine(kReplyLimit);
    }

    Snapshot Take() { return TakeRows(); }

    // One refresh cycle, which must end well inside the reply time limit: a hostile packet is
    // refused when it arrives, not waited out.
    void Refresh() { EngineFixture::Refresh(kReplyLimit); }

    TamperingProxy* tamper_ = nullptr;
};

// A frame the monitor must refuse at its header: the stream is out of step, so the refresh that
// met it shows empty lists and the next one reconnects. Nothing lost: that next refresh shows
// every client, periodic process and asynchronous process the broker has, exactly as before,
// and nothing of the spoilt frame was allocated or shown.
struct SpoiltFrame {
    const char* name;
    std::uint16_t messageType;
    std::uint16_t subType;
    void (*spoil)(Bytes&);
};

class HostileFrameTest : public HostileBrokerTest,
                         public ::testing::WithParamInterface<SpoiltFrame> {};

TEST_P(HostileFrameTest, IsRefusedAndTheNextRefreshHasEverything) {
    const SpoiltFrame& frame = GetParam();
    Start();
    const std::int32_t session = engine_->ClientId();
    OneShot once;
    tamper_->SetTamper(once.Make(
        [&frame](Role role, const Bytes& request, const Bytes&) {
            return IsReplyTo(role, request, frame.messageType, frame.subType);
        },
        frame.spoil));

    Refresh();
    ASSERT_EQ(*once.applied, 1);
    EXPECT_TRUE(host_.Boxes().empty());
    Snapshot during = Take();
    if (frame.messageType == ClientListPage::kListRequestType) {
        EXPECT_TRUE(during.clients.empty());
        EXPECT_EQ(engine_->Clients().RowCount(), 0);
    }
    // Nothing more is taken from a stream out of step: whatever came after the spoilt frame in
    // that refresh is empty. The three lists share the first round trip, so only a spoilt
    // client list comes before the ID list; later frames leave the IDs without their fields.
    if (frame.messageType == ClientListPage::kListRequestType) {
        EXPECT_TRUE(during.async.empty());
    }
    for (const auto& row : during.async) {
        EXPECT_TRUE(std::all_of(row.begin() + 1, row.end(), [](auto& c) { return c.empty(); }));
    }

    Refresh();
    EXPECT_TRUE(engine_->IsConnected());
    EXPECT_NE(engine_->ClientId(), session);
    Snapshot after = Take();
    EXPECT_EQ(after.clients, before_.clients);
    EXPECT_EQ(after.periodic, before_.periodic);
    EXPECT_EQ(after.async, before_.async);
    EXPECT_TRUE(host_.Boxes().empty());
}

const SpoiltFrame kSpoiltFrames[] = {
    {"BadMagicOnTheClientList", 3, 0, BadMagic},
    {"FourGiBLengthOnTheClientList", 3, 0, FourGiBLength},
    {"BadMagicOnAPeriodicInfo", 7, 89, BadMagic},
    {"FourGiBLengthOnAnAsyncState", 7, 137, FourGiBLength},
};

INSTANTIATE_TEST_SUITE_P(Frames, HostileFrameTest, ::testing::ValuesIn(kSpoiltFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// N says 1000 more records than the body holds. Nothing lost: every record that was sent is
// shown, the reading stops at the end of the body, and the session goes on unbroken.
TEST_F(HostileBrokerTest, ClientCountAboveTheRecordsShowsEveryRecordSent) {
    Start();
    const std::int32_t session = engine_->ClientId();
    OneShot once;
    tamper_->SetTamper(once.Make([](Role role, const Bytes& request,
                                    const Bytes&) { return IsReplyTo(role, request, 3, 0); },
                                 [](Bytes& packet) {
                                     const std::size_t at = PacketHeader::kSize + 8;
                                     TamperingProxy::PutLe32(
                                         packet, at, TamperingProxy::Le32(packet, at) + 1000);
                                 }));
    const int rows = engine_->Clients().RowCount();
    Refresh();
    ASSERT_EQ(*once.applied, 1);
    EXPECT_EQ(engine_->Clients().RowCount(), rows);
    Snapshot during = Take();
    EXPECT_EQ(during.clients, before_.clients);
    EXPECT_EQ(during.periodic, before_.periodic);
    EXPECT_EQ(during.async, before_.async);
    EXPECT_EQ(engine_->ClientId(), session);
}

// The periodic list's string claims two billion characters. Nothing lost: the other pages of
// the same refresh are whole, the stream stays in step (same session, nothing reconnects), and
// the next refresh lists every periodic process again.
TEST_F(HostileBrokerTest, StringLengthPastTheBodyLeavesThatListEmptyForOneRefresh) {
    Start();
    const std::int32_t session = engine_->ClientId();
    OneShot once;
    tamper_->SetTamper(once.Make(
        [](Role role, const Bytes& request, const Bytes&) {
            return IsReplyTo(role, request, PeriodicProcessPage::kRequestType,
                             PeriodicProcessPage::kListSubType);
        },
        [](Bytes& packet) { StringPastBody(packet, 0); }));
    Refresh();
    ASSERT_EQ(*once.applied, 1);
    Snapshot during = Take();
    EXPECT_TRUE(during.periodic.empty());
    EXPECT_EQ(during.clients, before_.clients);
    EXPECT_EQ(during.async, before_.async);
    EXPECT_EQ(engine_->ClientId(), session);

    Refresh();
    EXPECT_EQ(Take().periodic, before_.periodic);
    EXPECT_EQ(engine_->ClientId(), session);
}

// A filter toggle runs the whole of "refresh process list": a reply of the wrong kind fails that
// refresh and drops the main connection, as Ctrl+P does. Nothing lost: the next refresh
// reconnects and lists every asynchronous process the filters let through.
TEST_F(HostileBrokerTest, AFilterToggleWhoseRefreshFailsDropsTheConnection) {
    Start();
    OneShot once;
    tamper_->SetTamper(once.Make(
        [](Role role, const Bytes& request, const Bytes&) {
            return IsReplyTo(role, request, AsyncProcessPage::kRequestType,
                             AsyncProcessPage::kIdListSubType);
        },
        [](Bytes& packet) { packet[PacketHeader::kSubTypeOffset] ^= 0x55; }));
    engine_->ToggleAsyncFilter(0);
    ASSERT_EQ(*once.applied, 1);
    EXPECT_FALSE(engine_->IsConnected());
    engine_->ToggleAsyncFilter(0);
    EXPECT_TRUE(engine_->IsConnected());
    EXPECT_EQ(Take().async, before_.async);
}

// A start time cut inside its value, in both time encodings. Nothing lost: only that one cell is
// empty; every other cell of the row and every other row are as before, and the session goes on.
class TruncatedTimeTest : public HostileBrokerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TruncatedTimeTest, EmptiesOnlyItsCell) {
    FaultSettings faults;
    faults.legacyTimeFields = GetParam();
    Start(faults);
    const std::int32_t session = engine_->ClientId();
    auto spoiltId = std::make_shared<std::atomic<std::int32_t>>(0);
    OneShot once;
    tamper_->SetTamper(once.Make(
        [spoiltId](Role role, const Bytes& request, const Bytes&) {
            if (!IsReplyTo(role, request, AsyncProcessPage::kRequestType,
                           AsyncProcessPage::kStartTimeSubType)) {
                return false;
            }
            *spoiltId =
                static_cast<std::int32_t>(TamperingProxy::Le32(request, PacketHeader::kSize));
            return true;
        },
        [](Bytes& packet) {
            // The tag and three bytes of a double, or of a day and second count.
            packet.resize(PacketHeader::kSize + 4);
            TamperingProxy::FixBodyLength(packet);
        }));
    Refresh();
    ASSERT_EQ(*once.applied, 1);
    Rows during = AllRows(engine_->Async());
    ASSERT_EQ(during.size(), before_.async.size());
    int spoiltRows = 0;
    for (std::size_t row = 0; row < during.size(); ++row) {
        std::vector<std::string> expected = before_.async[row];
        if (expected[0] == std::to_string(spoiltId->load())) {
            ASSERT_FALSE(expected[4].empty());
            expected[4].clear();
            ++spoiltRows;
        }
        EXPECT_EQ(during[row], expected) << row;
    }
    EXPECT_EQ(spoiltRows, 1);
    EXPECT_EQ(Take().clients, before_.clients);
    EXPECT_EQ(engine_->ClientId(), session);
}

INSTANTIATE_TEST_SUITE_P(Encodings, TruncatedTimeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Double"; });

// A debug message whose text claims more than its body holds. Nothing lost: that message alone
// is not shown; every intact message before and after it is, in order, on the same notification
// connection.
TEST_F(HostileBrokerTest, DebugMessageWithAStringPastTheBodyIsDroppedAlone) {
    Start();
    ASSERT_TRUE(WaitForNotifications());
    OneShot once;
    tamper_->SetTamper(once.Make(
        [](Role role, const Bytes&, const Bytes& packet) {
            return role == Role::Notification &&
                   TamperingProxy::MessageType(packet) == DebugMessagePage::kNotificationType &&
                   packet.size() > PacketHeader::kSize + 20 && packet.back() == 0 &&
                   packet[packet.size() - 2] == '!';
        },
        [](Bytes& packet) {
            // The text "spoilt!" is the last field: tag, length 7, fourteen bytes.
            StringPastBody(packet, packet.size() - PacketHeader::kSize - 16);
        }));
    broker_->PushDebugMessage({u"importer", 7, 1, u"one"});
    broker_->PushDebugMessage({u"importer", 7, 1, u"spoilt!"});
    broker_->PushDebugMessage({u"importer", 7, 1, u"three"});
    broker_->PushDebugMessage({u"importer", 7, 1, u"four"});
    std::vector<std::string> expected = {"one", "three", "four"};
    std::vector<std::string> texts;
    EXPECT_TRUE(Eventually([&] {
        std::vector<std::string> more = DebugTexts();
        texts = more;
        return texts.size() >= expected.size();
    }));
    EXPECT_EQ(*once.applied, 1);
    EXPECT_EQ(texts, expected);
}

// A notification frame refused at its header ends the notification connection; the main
// connection is checked at once and, the session being still there, a new notification
// connection opened for it. Nothing lost: the messages already shown stay, the pages keep
// refreshing on the main connection, and messages flow again, also after the next logon.
class HostileNotificationTest : public HostileBrokerTest,
                                public ::testing::WithParamInterface<SpoiltFrame> {};

TEST_P(HostileNotificationTest, EndsOnlyTheNotificationConnection) {
    Start();
    ASSERT_TRUE(WaitForNotifications());
    broker_->PushDebugMessage({u"importer", 7, 1, u"before"});
    ASSERT_TRUE(Eventually([&] { return DebugTexts().size() == 1; }));
    const std::int32_t session = engine_->ClientId();
    const int cycles = engine_->RefreshCycles();
    const std::uint64_t greetings = broker_->Status().greetingsReceived;
    OneShot once;
    tamper_->SetTamper(
        once.Make([](Role role, const Bytes&, const Bytes&) { return role == Role::Notification; },
                  GetParam().spoil));
    broker_->PushDebugMessage({u"importer", 7, 1, u"spoilt"});
    ASSERT_TRUE(Eventually([&] { return *once.applied == 1; }));
    // The end of the notification connection has the main connection checked at once: the
    // session is still there, and gets a new notification connection (one greeting more).
    ASSERT_TRUE(
        Eventually([&] { return engine_->RefreshCycles() > cycles && !engine_->IsRetrieving(); }));
    EXPECT_EQ(engine_->ClientId(), session);
    ASSERT_TRUE(broker_->WaitFor(
        [&](const SimulatorStatus& s) {
            for (const auto& entry : s.sessions) {
                if (entry.clientId == session) {
                    return s.greetingsReceived > greetings && entry.notificationConnections == 1;
                }
            }
            return false;
        },
        5000ms));
    broker_->PushDebugMessage({u"importer", 7, 1, u"again"});
    EXPECT_TRUE(Eventually([&] { return DebugTexts().size() == 2; }));

    Refresh();
    EXPECT_EQ(engine_->ClientId(), session);
    Snapshot during = Take();
    EXPECT_EQ(during.clients, before_.clients);
    EXPECT_EQ(during.periodic, before_.periodic);
    EXPECT_EQ(during.async, before_.async);
    EXPECT_EQ(DebugTexts(), (std::vector<std::string>{"before", "again"}));

    // The next logon opens a new notification connection.
    engine_->ConnectSession(true);
    ASSERT_TRUE(WaitForNotifications());
    broker_->PushDebugMessage({u"importer", 7, 1, u"after"});
    EXPECT_TRUE(Eventually([&] { return DebugTexts().size() == 3; }));
    EXPECT_EQ(DebugTexts(), (std::vector<std::string>{"before", "again", "after"}));
    EXPECT_TRUE(host_.Boxes().empty());
}

const SpoiltFrame kSpoiltNotifications[] = {
    {"BadMagic", 44, 0, BadMagic},
    {"FourGiBLength", 44, 0, FourGiBLength},
};

INSTANTIATE_TEST_SUITE_P(Frames, HostileNotificationTest, ::testing::ValuesIn(kSpoiltNotifications),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace farweave
