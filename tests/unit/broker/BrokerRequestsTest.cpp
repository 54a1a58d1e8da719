/*
 * Drives a running broker simulator through raw client connections and checks each reply, both
 * field by field and byte by byte. Expected values are read from the simulated world through
 * InspectWorld, so the tests compare the wire against the simulator's own state at that moment.
 * The fixture starts the simulator with the virtual Options(), which subclasses override for stall
 * timeouts, queue limits or a large world, and logs one main connection on. Malformed input goes
 * out on fresh connections, and a later request on the main connection shows that the simulator
 * still serves the others.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SimulatorFixture.h"
#include "broker/ReplyEncoder.h"
#include "transport/TimeFieldCodecs.h"
#include "values/DateTime.h"

namespace farweave::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends v as four little-endian bytes, lowest first: 0x01020304 becomes 04 03 02 01.
void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies the double's bit pattern into an integer so it can be shifted out low byte first, in the
// same order as Put32.
void PutDouble(Bytes& out, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Lays out a wide string field the way the reply is expected to carry it: tag 1, then the length,
// then each UTF-16 code unit with its low byte first. For example, u"ab" gives 01 02 61 00 62 00.
void PutText(Bytes& out, const std::u16string& text) {
    out.push_back(1);
    // Lengths up to 254 fit in one byte, and 255 marks that a 32-bit length follows. A text of 300
    // units therefore gives FF 2C 01 00 00.
    if (text.size() < 255) {
        out.push_back(static_cast<std::uint8_t>(text.size()));
    } else {
        out.push_back(0xFF);
        Put32(out, static_cast<std::uint32_t>(text.size()));
    }
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

// Copies the whole body from offset 0, whatever the read position is, so it works before or after
// fields have been read.
Bytes BodyOf(const Packet& packet) {
    Bytes body(packet.BodyLength());
    packet.Body().CopyOut(0, body.data(), packet.BodyLength());
    return body;
}

// One client record as the monitor reads it.
struct Record {
    // The record's format tag; it decides which trailing fields follow the counters.
    std::uint8_t version = 0;
    std::uint16_t id = 0;
    std::u16string address;
    std::u16string user;
    // Five 32-bit counters in wire order, compared by index with SimClient::Counter values 0 to 4.
    std::uint32_t counters[5] = {};
    // Stays 0.0 for version 0 records, which carry no connect time.
    double connectedAt = 0.0;
    // Stays -1 for records below version 2, which carry no type.
    std::int32_t type = -1;
};

// Reads a client list reply strictly: every field whole and nothing left over.
std::vector<Record> ReadClientList(Packet& reply) {
    // Expects sub type 4, skips two leading 32-bit fields, then reads the announced number of
    // records. The loop also stops at the end of the body, so a short reply cannot read past it
    // but fails the count check below. The position check then fails any reply that has bytes left
    // over.
    std::vector<Record> records;
    EXPECT_EQ(reply.SubType(), 4);
    ReadInt32(reply);
    ReadInt32(reply);
    const std::uint32_t count = ReadUInt32(reply);
    for (std::uint32_t i = 0; i < count && !reply.AtEnd(); ++i) {
        Record record;
        record.version = FormatTag(reply);
        record.id = static_cast<std::uint16_t>(ReadInt16(reply));
        record.address = ReadString(reply).Text();
        record.user = ReadString(reply).Text();
        for (auto& counter : record.counters)
            counter = ReadUInt32(reply);
        if (record.version >= 1) {
            // Starts from day count 0 so that the read replaces a known value.
            DateTime at = DateTime::FromDayCount(0.0);
            ReadFromPacket(reply, at);
            record.connectedAt = at.DayCount();
        }
        if (record.version >= 2)
            record.type = ReadInt32(reply);
        records.push_back(record);
    }
    EXPECT_EQ(records.size(), count);
    EXPECT_EQ(reply.Position(), reply.BodyLength());
    return records;
}

// Splits a list in which every item ends with the separator, as the list replies are built.
// u"a,b," gives a and b, and an empty list gives no items. u"a,b" yields only a and fails the
// check, because text is left after the last separator.
std::vector<std::u16string> Split(const std::u16string& list, char16_t separator) {
    std::vector<std::u16string> items;
    std::size_t start = 0;
    for (std::size_t end; (end = list.find(separator, start)) != std::u16string::npos;
         start = end + 1) {
        items.push_back(list.substr(start, end - start));
    }
    EXPECT_EQ(start, list.size()) << "the list ends with its separator";
    return items;
}

// Every test begins with main_ logged on and its id in clientId_. Because SetUp calls the virtual
// Options(), a subclass changes the broker options only by overriding it.
class BrokerRequestsTest : public SimulatorFixture {
  protected:
    void SetUp() override {
        StartSimulator(Options());
        clientId_ = LogOn(main_);
    }
    virtual BrokerOptions Options() { return DefaultOptions(); }

    // Sends on main_ and returns the reply. A failed exchange is recorded as a test failure, but
    // the reply is still returned, so later checks fail instead of stopping the test.
    Packet Ask(Packet request) {
        Packet reply;
        EXPECT_TRUE(Exchange(main_, request, reply));
        return reply;
    }
    // Starts from default FaultSettings and lets change alter them, so each call replaces every
    // earlier setting. Passing a function that changes nothing clears them all.
    void SetFaults(void (*change)(FaultSettings&)) {
        FaultSettings faults;
        change(faults);
        simulator_->SetFaults(faults);
    }
    // Copies the processes out inside InspectWorld, so the test works on a snapshot after the call
    // returns.
    std::vector<SimPeriodicProcess> Periodic() {
        std::vector<SimPeriodicProcess> processes;
        simulator_->InspectWorld(
            [&](const SimulatedWorld& w) { processes = w.Periodic().Processes(); });
        return processes;
    }
    // Dereferences the result of Find, so path must name an existing process.
    std::uint32_t FlagsOf(const std::u16string& path) {
        std::uint32_t flags = 0;
        simulator_->InspectWorld([&](const SimulatedWorld& w) {
            flags = w.Periodic().FlagsOf(*w.Periodic().Find(path));
        });
        return flags;
    }
    // The connection is closed, the error counted, and the simulator serves others still.
    void ExpectConnectionLost(RawBrokerClient& client, std::uint64_t errorsBefore) {
        EXPECT_TRUE(client.WaitForClose());
        EXPECT_EQ(simulator_->Status().protocolErrors, errorsBefore + 1);
        Packet reply = Ask(ClientListRequest(clientId_));
        EXPECT_EQ(reply.SubType(), 4);
    }

    RawBrokerClient main_;
    std::int32_t clientId_ = 0;
};

// The monitor's own session appears as one extra record after the simulated clients, which come in
// the world's order. It has type 1 and the loopback address.
TEST_F(BrokerRequestsTest, ClientListHoldsEveryClientAndTheMonitorItself) {
    Packet reply = Ask(ClientListRequest(clientId_));
    EXPECT_EQ(reply.MessageType(), 3);
    const auto records = ReadClientList(reply);
    std::vector<SimClient> clients;
    std::int64_t now = 0;
    // Counters depend on the world clock, so they are computed with the now read in the same
    // InspectWorld call as the client list.
    simulator_->InspectWorld([&](const SimulatedWorld& w) {
        clients = w.Clients().Clients();
        now = w.NowMicros();
    });
    ASSERT_EQ(records.size(), clients.size() + 1);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const SimClient& c = clients[i];
        const Record& r = records[i];
        EXPECT_EQ(r.version, 2);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.address, c.address);
        EXPECT_EQ(r.user, c.user);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(r.counters[k], c.CounterAt(static_cast<SimClient::Counter>(k), now));
        }
        EXPECT_EQ(r.connectedAt, ReplyEncoder::ToDateTime(c.connectedMicros).DayCount());
    }
    const Record& self = records.back();
    EXPECT_EQ(self.id, clientId_);
    EXPECT_EQ(self.type, 1);
    EXPECT_EQ(self.address, u"127.0.0.1");
    EXPECT_EQ(self.counters[0], 1u);  // this request
}

// Builds the expected start of the body by hand: two zero 32-bit fields, the record count, then
// the first record. That record holds tag 2, a 16-bit id, the address and user fields, five
// counters, a tagged connect time and the type. Only this prefix is compared, because the other
// records follow it.
TEST_F(BrokerRequestsTest, ClientRecordBytes) {
    Packet reply = Ask(ClientListRequest(clientId_));
    SimClient first;
    std::int64_t now = 0;
    simulator_->InspectWorld([&](const SimulatedWorld& w) {
        first = w.Clients().Clients().front();
        now = w.NowMicros();
    });
    Bytes expected;
    Put32(expected, 0);
    Put32(expected, 0);
    // The count is fixed at 26 records for the default world, the monitor included.
    Put32(expected, 26);
    expected.push_back(2);
    expected.push_back(static_cast<std::uint8_t>(first.id));
    expected.push_back(static_cast<std::uint8_t>(first.id >> 8));
    PutText(expected, first.address);
    PutText(expected, first.user);
    for (int k = 0; k < 5; ++k)
        Put32(expected, first.CounterAt(static_cast<SimClient::Counter>(k), now));
    // The tag 1 before the eight-byte day count marks the current time field form.
    expected.push_back(1);
    PutDouble(expected, ReplyEncoder::ToDateTime(first.connectedMicros).DayCount());
    Put32(expected, static_cast<std::uint32_t>(first.type));
    const Bytes body = BodyOf(reply);
    ASSERT_GE(body.size(), expected.size());
    EXPECT_EQ(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
}

// With old record versions enabled, the list mixes tags 0, 1 and 2. The version checks in
// ReadClientList must still consume each record exactly, or its count and position checks fail.
TEST_F(BrokerRequestsTest, OldRecordVersionsAreMixedAndReadable) {
    SetFaults([](FaultSettings& f) { f.oldRecordVersions = true; });
    Packet reply = Ask(ClientListRequest(clientId_));
    std::set<int> versions;
    for (const Record& record : ReadClientList(reply)) {
        versions.insert(record.version);
        if (record.version == 0) {
            EXPECT_EQ(record.connectedAt, 0.0);
        }
    }
    EXPECT_EQ(versions, (std::set<int>{0, 1, 2}));
}

TEST_F(BrokerRequestsTest, LegacyTimeFieldsCountDaysFrom1901) {
    // With legacy time fields the time tag is 0, yet the decoded day count must equal the one
    // produced by the current encoding.
    SetFaults([](FaultSettings& f) { f.legacyTimeFields = true; });
    Packet reply = Ask(ClientListRequest(clientId_));
    const auto records = ReadClientList(reply);
    std::int64_t connected = 0;
    simulator_->InspectWorld([&](const SimulatedWorld& w) {
        connected = w.Clients().Clients().front().connectedMicros;
    });
    EXPECT_EQ(records.front().connectedAt, ReplyEncoder::ToDateTime(connected).DayCount());
    // Tag 0 right after the counters of the first record.
    const Bytes body = BodyOf(reply);
    // Offset of the first record's time tag. It adds 12 leading bytes, the 1-byte tag, the 2-byte
    // id, and for each text field 2 header bytes plus two per character, then 20 bytes of
    // counters. The text fields use the short form, so both texts must be under 255 characters. A
    // 9-character address and a 5-character user give 12+1+2+20+12+20 = 67.
    const std::size_t at =
        12 + 1 + 2 + (2 + records[0].address.size() * 2) + (2 + records[0].user.size() * 2) + 20;
    EXPECT_EQ(body.at(at), 0);
}

TEST_F(BrokerRequestsTest, AnsiStringsCarryEightBitText) {
    // Tag 0 in the first body byte marks an eight-bit string. ReadText must still yield every
    // process path, each followed by a comma.
    SetFaults([](FaultSettings& f) { f.ansiStrings = true; });
    Packet reply = Ask(PeriodicListRequest(clientId_));
    const Bytes body = BodyOf(reply);
    ASSERT_GE(body.size(), 6u);
    EXPECT_EQ(body[0], 0);
    std::u16string expected;
    for (const auto& process : Periodic())
        expected += process.path + u",";
    EXPECT_EQ(ReadText(reply), expected);
}

// The list reply must name the processes in the world's order, each under C:\Processes\. The info
// reply for the first process must then match the bytes built below exactly.
TEST_F(BrokerRequestsTest, PeriodicListAndInfoRecord) {
    Packet list = Ask(PeriodicListRequest(clientId_));
    EXPECT_EQ(list.MessageType(), 7);
    EXPECT_EQ(list.SubType(), 11);
    const auto paths = Split(ReadText(list), u',');
    const auto processes = Periodic();
    ASSERT_EQ(paths.size(), processes.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i], processes[i].path);
        EXPECT_EQ(paths[i].rfind(u"C:\\Processes\\", 0), 0u);
    }

    const SimPeriodicProcess& p = processes.front();
    Packet info = Ask(PeriodicInfoRequest(p.path));
    EXPECT_EQ(info.SubType(), 11);
    const std::uint32_t flags = FlagsOf(p.path);
    // Version tag 2, then tag 1 opening the last start time; each time field is a tag byte
    // followed by an eight-byte day count.
    Bytes expected{2, 1};
    PutDouble(expected, ReplyEncoder::ToDateTime(p.lastStartMicros).DayCount());
    expected.push_back(1);
    // The next run time is sent only while flag bit 2 is set; otherwise the encoding of time 0 is
    // expected.
    PutDouble(expected, ReplyEncoder::ToDateTime((flags & 2) != 0 ? p.nextMicros : 0).DayCount());
    expected.push_back(1);
    // The evaluation duration is an interval rather than a date: microseconds divided by 86400e6,
    // the number of microseconds in a day. For example, 43200e6 microseconds gives 0.5.
    PutDouble(expected, static_cast<double>(p.lastEvaluationMicros) / 86400e6);
    Put32(expected, p.evaluations);
    Put32(expected, flags);
    EXPECT_EQ(BodyOf(info), expected);
}

TEST_F(BrokerRequestsTest, OldPeriodicRecordsFollowTheirVersion) {
    SetFaults([](FaultSettings& f) { f.oldRecordVersions = true; });
    std::set<int> versions;
    for (const auto& process : Periodic()) {
        Packet info = Ask(PeriodicInfoRequest(process.path));
        ASSERT_EQ(info.SubType(), 11);
        const int version = FormatTag(info);
        versions.insert(version);
        // Each process keeps the record version it was generated with, so the tag must match
        // legacyVersion.
        EXPECT_EQ(version, process.legacyVersion);
        // Three time fields of 9 bytes; then running (v < 2), evaluations, scheduled (v 1),
        // flags (v 2).
        const std::uint32_t expected =
            1 + 27 + (version < 2 ? 4 : 0) + 4 + (version == 1 ? 4 : 0) + (version >= 2 ? 4 : 0);
        EXPECT_EQ(info.BodyLength(), expected);
    }
    EXPECT_EQ(versions, (std::set<int>{0, 1, 2}));
}

TEST_F(BrokerRequestsTest, PeriodicOperationsChangeTheProcess) {
    const std::u16string path = Periodic().front().path;
    struct Case {
        std::int32_t code;
        std::uint32_t set;
        std::uint32_t clear;
    };
    // The cases run in order on one process, and each sees the flags the earlier ones left. Code 4
    // sets kDisabled and clears kScheduled, then code 3 restores kScheduled and clears kDisabled.
    const Case cases[] = {
        {0, PeriodicSchedule::kRunning, 0},
        {1, PeriodicSchedule::kStopRequested, 0},
        {4, PeriodicSchedule::kDisabled, PeriodicSchedule::kScheduled},
        {3, PeriodicSchedule::kScheduled, PeriodicSchedule::kDisabled},
    };
    for (const Case& c : cases) {
        Packet reply = Ask(PeriodicOperationRequest(path, c.code));
        EXPECT_EQ(reply.SubType(), 11) << c.code;
        EXPECT_EQ(reply.BodyLength(), 0u);
        const std::uint32_t flags = FlagsOf(path);
        EXPECT_EQ(flags & c.set, c.set) << c.code;
        EXPECT_EQ(flags & c.clear, 0u) << c.code;
    }
    // Operation code 2, an operation on an unknown path and an info request for an unknown path
    // must each get a sub type other than 11.
    EXPECT_NE(Ask(PeriodicOperationRequest(path, 2)).SubType(), 11);
    EXPECT_NE(Ask(PeriodicOperationRequest(u"C:\\none.prc", 1)).SubType(), 11);
    EXPECT_NE(Ask(PeriodicInfoRequest(u"C:\\none.prc")).SubType(), 11);
}

TEST_F(BrokerRequestsTest, AllDisabledShowsInEveryRecord) {
    simulator_->SetAllPeriodicDisabled(true);
    for (const auto& process : Periodic()) {
        Packet info = Ask(PeriodicInfoRequest(process.path));
        // Reads the fields in wire order: tag, last start, next run (into the same t), the
        // evaluation interval, the evaluation count and finally the flags.
        FormatTag(info);
        DateTime t = DateTime::FromDayCount(0.0);
        ReadFromPacket(info, t);
        ReadFromPacket(info, t);
        EXPECT_EQ(t.DayCount(), 0.0);  // no next run
        TimeInterval evaluation;
        ReadFromPacket(info, evaluation);
        ReadUInt32(info);
        // Mask 34 checks two bits: 32 must be set, and 2, the bit that gates the next run time,
        // must be clear.
        EXPECT_EQ(ReadUInt32(info) & 34u, 32u);
    }
    // While all processes are disabled, operation code 0, which otherwise sets kRunning, is
    // refused.
    EXPECT_NE(Ask(PeriodicOperationRequest(Periodic().front().path, 0)).SubType(), 11);
}

TEST_F(BrokerRequestsTest, AsyncRequestsDescribeEachProcess) {
    Packet list = Ask(AsyncIdListRequest(clientId_));
    EXPECT_EQ(list.SubType(), 11);
    // Ids are ';'-terminated and compared in std::map order, so the reply must list them in
    // ascending id order.
    const auto ids = Split(ReadText(list), u';');
    std::map<std::int32_t, SimAsyncProcess> processes;
    simulator_->InspectWorld([&](const SimulatedWorld& w) { processes = w.Async().Processes(); });
    ASSERT_EQ(ids.size(), processes.size());
    auto it = processes.begin();
    for (const auto& text : ids) {
        const SimAsyncProcess& p = (it++)->second;
        EXPECT_EQ(text, WideString::Formatted(L"%d", p.id).Text());
        // Each field is requested separately by its sub type: 137 state, 135 object, 136
        // operation, 141 and 142 start and end time, 139 return value and 140 message.
        Packet state = Ask(AsyncRequest(137, p.id));
        EXPECT_EQ(ReadInt32(state), p.state);
        Packet object = Ask(AsyncRequest(135, p.id));
        EXPECT_EQ(ReadText(object), p.object);
        Packet operation = Ask(AsyncRequest(136, p.id));
        EXPECT_EQ(ReadText(operation), p.operation);
        for (const auto& [sub, micros] :
             {std::pair<std::uint16_t, std::int64_t>{141, p.startMicros}, {142, p.endMicros}}) {
            Packet time = Ask(AsyncRequest(sub, p.id));
            DateTime value = DateTime::FromDayCount(1.0);
            ReadFromPacket(time, value);
            EXPECT_EQ(value.DayCount(), ReplyEncoder::ToDateTime(micros).DayCount());
        }
        Packet value = Ask(AsyncRequest(139, p.id));
        EXPECT_EQ(ReadText(value), p.returnValue);
        Packet message = Ask(AsyncRequest(140, p.id));
        EXPECT_EQ(message.SubType(), 11);
        EXPECT_EQ(ReadText(message), p.message);
    }
}

TEST_F(BrokerRequestsTest, AsyncStopAndUnknownProcesses) {
    // Picks the first process, in ascending id order, whose state is at most kRunning. The
    // assertion below treats an id of 0 as none found.
    std::int32_t live = 0;
    simulator_->InspectWorld([&](const SimulatedWorld& w) {
        for (const auto& [id, p] : w.Async().Processes()) {
            if (p.state <= SimAsyncProcess::kRunning) {
                live = id;
                break;
            }
        }
    });
    ASSERT_NE(live, 0);
    // Stop answers 1 the first time and 0 once the process is no longer live. After that its state
    // reads kError.
    Packet stopped = Ask(AsyncRequest(145, live));
    EXPECT_EQ(stopped.SubType(), 11);
    EXPECT_EQ(ReadInt32(stopped), 1);
    Packet again = Ask(AsyncRequest(145, live));
    EXPECT_EQ(ReadInt32(again), 0);
    Packet state = Ask(AsyncRequest(137, live));
    EXPECT_EQ(ReadInt32(state), SimAsyncProcess::kError);

    // Id 42 is used as an unknown process. A stop request still gets sub type 11 with 0, while
    // every query sub type is rejected.
    Packet unknownStop = Ask(AsyncRequest(145, 42));
    EXPECT_EQ(unknownStop.SubType(), 11);
    EXPECT_EQ(ReadInt32(unknownStop), 0);
    for (const std::uint16_t sub : {135, 136, 137, 139, 140, 141, 142}) {
        EXPECT_NE(Ask(AsyncRequest(sub, 42)).SubType(), 11) << sub;
    }
}

TEST_F(BrokerRequestsTest, TheWorldMovesOnlyWhenAdvanced) {
    // The first list is compared, without the last 60 bytes of each body, with a second list taken
    // at once and with a third taken after ten world minutes. Only the advance may change the
    // compared bytes.
    const auto before = BodyOf(Ask(ClientListRequest(clientId_)));
    Packet same = Ask(ClientListRequest(clientId_));
    auto body = BodyOf(same);
    // Only this monitor's own counters differ between the two lists.
    EXPECT_EQ(Bytes(before.begin(), before.end() - 60), Bytes(body.begin(), body.end() - 60));
    simulator_->AdvanceWorld(std::chrono::minutes(10));
    const auto after = BodyOf(Ask(ClientListRequest(clientId_)));
    EXPECT_NE(Bytes(before.begin(), before.end() - 60), Bytes(after.begin(), after.end() - 60));
}

TEST_F(BrokerRequestsTest, UnknownRequestsGetARejection) {
    // Each request is a type and sub type with no body, including the all-ones pair. The rejection
    // must echo the type, use kSubTypeRejected and carry no body.
    const std::pair<std::uint16_t, std::uint16_t> requests[] = {
        {5, 0}, {7, 0}, {7, 100}, {44, 0}, {0xFFFF, 0xFFFF}};
    for (const auto& [type, sub] : requests) {
        Packet reply = Ask(Packet(type, sub));
        EXPECT_EQ(reply.MessageType(), type);
        EXPECT_EQ(reply.SubType(), ReplyEncoder::kSubTypeRejected);
        EXPECT_EQ(reply.BodyLength(), 0u);
    }
}

TEST_F(BrokerRequestsTest, MalformedRequestsCostTheirConnectionOnly) {
    // Each packet is cut short or misshapen in a different field. Each goes out on its own fresh,
    // logged-on connection, so only that connection should be lost.
    std::vector<Packet> malformed;
    {
        Packet p(3, 0);
        WriteInt32(p, 1);  // the clientId is missing
        malformed.push_back(p);
    }
    {
        Packet p(7, 89);
        WriteInt32(p, 1);
        // Tag 1 and a length of 20, followed by the two bytes of a single character.
        const std::uint8_t cut[] = {1, 20, 'C', 0};  // 20 characters announced, one sent
        p.Write(cut, sizeof cut);
        malformed.push_back(p);
    }
    {
        Packet p(7, 72);
        WriteInt32(p, 1);
        WriteString(p, WideString(u"C:\\a\\b.prc"));  // no operation code
        malformed.push_back(p);
    }
    {
        Packet p(7, 137);
        WriteInt32(p, 1001);  // no trailing zero
        malformed.push_back(p);
    }
    {
        Packet p(30, 0);
        WriteInt32(p, 1);
        WriteInt32(p, 1);
        malformed.push_back(p);
    }
    for (Packet& request : malformed) {
        RawBrokerClient client;
        LogOn(client);
        // The error count is read after logon, so only the malformed packet can raise it.
        const auto errors = simulator_->Status().protocolErrors;
        ASSERT_TRUE(client.SendPacket(request));
        ExpectConnectionLost(client, errors);
    }
}

TEST_F(BrokerRequestsTest, BadMagicAndOversizedLengthsCostTheirConnectionOnly) {
    // A 20-byte header whose magic has its last letter changed, followed by client id 0, body
    // length 0, type 3, sub type 0 and four reserved zeros.
    const Bytes bad = {'D', 'U', 'R', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    // The usual magic and client id 0, then a body length one above kMaxBodyLength and eight zero
    // bytes for type, sub type and the reserved field.
    Bytes huge = {'D', 'U', 'R', 'O', 0, 0, 0, 0};
    Put32(huge, kMaxBodyLength + 1);
    for (int i = 0; i < 8; ++i)
        huge.push_back(0);
    for (const Bytes& bytes : {bad, huge}) {
        RawBrokerClient client;
        LogOn(client);
        const auto errors = simulator_->Status().protocolErrors;
        ASSERT_TRUE(client.SendBytes(bytes));
        ExpectConnectionLost(client, errors);
    }
}

TEST_F(BrokerRequestsTest, AlternativeMagicIsAcceptedOnReceipt) {
    Packet request = ClientListRequest(clientId_);
    // Only the request's magic changes; the reply must still be a client list.
    request.SetMagic("RUDI");
    EXPECT_EQ(Ask(request).SubType(), 4);
}

TEST_F(BrokerRequestsTest, SpoiltReplyFrames) {
    // Garbage frame: the first 32 bytes received must begin with JUNK.
    SetFaults([](FaultSettings& f) { f.replyFrames = FrameFault::kGarbage; });
    Packet request = ClientListRequest(clientId_);
    ASSERT_TRUE(main_.SendPacket(request));
    Bytes garbage;
    ASSERT_TRUE(main_.ReceiveBytes(garbage, 32));
    EXPECT_EQ(Bytes(garbage.begin(), garbage.begin() + 4), (Bytes{'J', 'U', 'N', 'K'}));

    // Oversized frame: a 20-byte header with the usual magic and a length field, at bytes 8 to 11,
    // one above kMaxBodyLength.
    SetFaults([](FaultSettings& f) { f.replyFrames = FrameFault::kOversized; });
    ASSERT_TRUE(main_.SendPacket(request));
    Bytes header;
    ASSERT_TRUE(main_.ReceiveBytes(header, 20));
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{'D', 'U', 'R', 'O'}));
    Bytes length;
    Put32(length, kMaxBodyLength + 1);
    EXPECT_EQ(Bytes(header.begin() + 8, header.begin() + 12), length);
    // Clears every setting. The clean exchange, followed by nothing pending, shows that no stray
    // bytes of the spoilt frames are left on main_.
    SetFaults([](FaultSettings&) {});
    Packet reply;
    ASSERT_TRUE(Exchange(main_, request, reply));
    EXPECT_EQ(reply.SubType(), 4);
    EXPECT_FALSE(main_.HasPendingBytes());
}

TEST_F(BrokerRequestsTest, HangRequestsReadsButNeverAnswers) {
    // The request must be counted in requestsRecorded, yet no reply byte may arrive on main_.
    SetFaults([](FaultSettings& f) { f.hangRequests = true; });
    const auto recorded = simulator_->Status().requestsRecorded;
    Packet request = ClientListRequest(clientId_);
    ASSERT_TRUE(main_.SendPacket(request));
    ASSERT_TRUE(simulator_->WaitFor(
        [&](const SimulatorStatus& s) { return s.requestsRecorded == recorded + 1; }, kWait));
    EXPECT_FALSE(main_.HasPendingBytes());
}

TEST_F(BrokerRequestsTest, ReplyLatencyDelaysEachReply) {
    // Latency is set to 150, and the round trip must then take at least 150 ms of steady clock
    // time.
    simulator_->SetReplyLatency(150);
    const auto start = std::chrono::steady_clock::now();
    Packet reply = Ask(ClientListRequest(clientId_));
    EXPECT_EQ(reply.SubType(), 4);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(BrokerRequestsTest, ListeningStopsAndResumesOnTheSamePort) {
    // The port is read before stopping so the restarted listener can be compared with it.
    // Meanwhile the existing main_ connection must keep working while new connections are refused.
    const std::uint16_t port = Port();
    ASSERT_TRUE(simulator_->StopListening());
    RawBrokerClient refused;
    EXPECT_FALSE(refused.Connect(port));
    EXPECT_EQ(Ask(ClientListRequest(clientId_)).SubType(), 4);
    ASSERT_TRUE(simulator_->StartListening());
    EXPECT_EQ(Port(), port);
    RawBrokerClient again;
    EXPECT_GT(LogOn(again), 0);
}

class StallingPeerTest : public BrokerRequestsTest {
  protected:
    // Lowers the stall timeout to 200 ms so that partly sent greetings and packets are closed
    // quickly.
    BrokerOptions Options() override {
        BrokerOptions options = DefaultOptions();
        options.stallTimeoutMs = 200;
        return options;
    }
};

TEST_F(StallingPeerTest, HalfSentGreetingsAndPacketsCostTheirConnection) {
    RawBrokerClient silent;
    ASSERT_TRUE(silent.Connect(Port()));
    // Two greeting bytes, never completed. halfPacket then logs on fully and sends six of the
    // twenty header bytes. Both connections must be closed and counted in stalledConnections.
    ASSERT_TRUE(silent.SendBytes({0xFF, 0xFF}));
    RawBrokerClient halfPacket;
    LogOn(halfPacket);
    ASSERT_TRUE(halfPacket.SendBytes({'D', 'U', 'R', 'O', 0, 0}));
    EXPECT_TRUE(silent.WaitForClose());
    EXPECT_TRUE(halfPacket.WaitForClose());
    EXPECT_EQ(simulator_->Status().stalledConnections, 2u);
    // An idle but whole connection stays: the main connection still answers.
    EXPECT_EQ(Ask(ClientListRequest(clientId_)).SubType(), 4);
}

class SlowMonitorTest : public BrokerRequestsTest {
  protected:
    // Limits each session's notification queue to 64 KiB, so a monitor that reads slowly loses
    // messages instead of making the queue grow.
    BrokerOptions Options() override {
        BrokerOptions options = DefaultOptions();
        options.notificationQueueLimit = 64 * 1024;
        return options;
    }
};

TEST_F(SlowMonitorTest, ASlowMonitorLosesItsOldestMessagesAndHoldsUpNoOne) {
    RawBrokerClient fastNotifications;
    AttachNotifications(fastNotifications, clientId_);
    RawBrokerClient slowMain;
    const std::int32_t slow = LogOn(slowMain);
    RawBrokerClient slowNotifications;
    AttachNotifications(slowNotifications, slow);
    // A small receive buffer on the slow monitor's notification socket makes its queue fill while
    // the fast one keeps reading.
    slowNotifications.SetReceiveBuffer(4096);

    // 60 batches of 1000 messages, 60000 in all. After each batch the fast monitor must receive
    // all 1000 in order, matched by clientId, which shows that the slow one holds nobody up.
    constexpr int kBatches = 60;
    constexpr int kBatch = 1000;
    DebugMessage message;
    message.clientName = u"Load";
    message.level = 1;
    for (int b = 0; b < kBatches; ++b) {
        for (int i = 0; i < kBatch; ++i) {
            message.clientId = b * kBatch + i;
            message.text = u"A debug message long enough to fill a socket soon enough.";
            simulator_->PushDebugMessage(message);
        }
        for (int i = 0; i < kBatch; ++i) {
            Packet packet;
            ASSERT_TRUE(fastNotifications.ReceivePacket(packet));
            ReadString(packet);
            ASSERT_EQ(ReadInt32(packet), b * kBatch + i);
        }
    }
    const auto status = simulator_->Status();
    ASSERT_EQ(status.sessions.size(), 2u);
    // Session 0 is the fixture's monitor and session 1 the slow one. Only the slow one may drop
    // messages, and its queued bytes must stay within the limit.
    EXPECT_EQ(status.sessions[0].debugMessagesDropped, 0u);
    EXPECT_GT(status.sessions[1].debugMessagesDropped, 0u);
    EXPECT_LE(status.sessions[1].debugBytesQueued, 64u * 1024u);
    EXPECT_EQ(Ask(ClientListRequest(clientId_)).SubType(), 4);
    Packet reply;
    Packet request = ClientListRequest(slow);
    ASSERT_TRUE(Exchange(slowMain, request, reply));
    EXPECT_EQ(reply.SubType(), 4);
}

class LargeWorldTest : public BrokerRequestsTest {
  protected:
    // Fills the world with 10000 clients, 10000 periodic and 10000 async processes, to check that
    // each list still fits under kMaxBodyLength.
    BrokerOptions Options() override {
        BrokerOptions options = DefaultOptions();
        options.world.clientCount = 10000;
        options.world.periodicCount = 10000;
        options.world.asyncCount = 10000;
        return options;
    }
};

TEST_F(LargeWorldTest, TenThousandOfEachFitTheirReplies) {
    Packet clients = Ask(ClientListRequest(clientId_));
    // 10000 simulated clients plus the monitor itself.
    EXPECT_EQ(ReadClientList(clients).size(), 10001u);
    EXPECT_LT(clients.BodyLength(), kMaxBodyLength);
    Packet periodic = Ask(PeriodicListRequest(clientId_));
    EXPECT_EQ(Split(ReadText(periodic), u',').size(), 10000u);
    Packet async = Ask(AsyncIdListRequest(clientId_));
    EXPECT_EQ(Split(ReadText(async), u';').size(), 10000u);
}

// Opens 20 connections in mixed states: even ones greet, every fourth also sends two header bytes,
// and odd ones only connect. Stop must close every one of them, and Stop is called a second time
// on the stopped simulator.
TEST(BrokerSimulatorTest, StopIsPromptWithConnectionsInEveryState) {
    BrokerOptions options;
    // Port 0 lets the system pick a free port, which is read back through Port().
    options.port = 0;
    options.world.debugRate = 1000;
    BrokerSimulator simulator(options);
    ASSERT_TRUE(simulator.Start());
    std::vector<std::unique_ptr<RawBrokerClient>> clients;
    for (int i = 0; i < 20; ++i) {
        auto client = std::make_unique<RawBrokerClient>();
        ASSERT_TRUE(client->Connect(simulator.Port()));
        if (i % 2 == 0)
            client->SendGreeting(-1);
        if (i % 4 == 0)
            client->SendBytes({'D', 'U'});
        clients.push_back(std::move(client));
    }
    simulator.Stop();
    EXPECT_FALSE(simulator.IsRunning());
    for (auto& client : clients)
        EXPECT_TRUE(client->WaitForClose());
    simulator.Stop();
}

TEST(BrokerSimulatorTest, StartFailsCleanlyOnABadAddress) {
    BrokerOptions options;
    options.port = 0;
    // The bind address cannot be parsed. Start must fail, report this in LastError and leave the
    // simulator stopped.
    options.bindAddress = "not-an-address";
    BrokerSimulator simulator(options);
    EXPECT_FALSE(simulator.Start());
    EXPECT_NE(simulator.LastError().find("not an IPv4 address"), std::string::npos);
    EXPECT_FALSE(simulator.IsRunning());
}

}  // namespace
}  // namespace farweave::test
