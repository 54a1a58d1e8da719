// Writes the seed corpora: real replies and notifications of the broker simulator, captured in
// every encoding and fault mode it offers, one file per capture under <corpus>/<harness>/.
// The page harnesses get exactly the packets the pages received during a refresh (and the
// commands after it); the stream harnesses get the bytes as they came off the socket.
//
//   farweave-fuzz-seeds <fuzz/corpus>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RawBrokerClient.h"
#include "app/MemorySettingsBackend.h"
#include "app/SettingsStore.h"
#include "broker/BrokerSimulator.h"
#include "broker/FaultSettings.h"
#include "dialogs/XmlRenderer.h"
#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/PeriodicProcessPage.h"
#include "pages/RequestChannel.h"
#include "transport/BrokerConnection.h"
#include "transport/FieldCodecs.h"

using namespace farweave;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Bounds the notification connection's replies and the wait for the simulator to see that
// connection.
constexpr auto kWait = std::chrono::milliseconds(5000);
// Captures above 65536 bytes are reported and skipped rather than written.
constexpr std::size_t kMaxSeedBytes = 64 * 1024;

// Set by main before any seed is written; the two counters feed the closing summary.
std::filesystem::path corpusRoot;
std::size_t filesWritten = 0;
std::size_t bytesWritten = 0;

// Creates corpusRoot/harness as needed and truncates an existing file, so a rerun replaces each
// seed of the same name. A skipped seed is not counted and does not fail the run.
void WriteSeed(const std::string& harness, const std::string& name, const Bytes& bytes) {
    if (bytes.size() > kMaxSeedBytes) {
        std::fprintf(stderr, "skipped %s/%s: %zu bytes\n", harness.c_str(), name.c_str(),
                     bytes.size());
        return;
    }
    std::filesystem::path dir = corpusRoot / harness;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ++filesWritten;
    bytesWritten += bytes.size();
}

// A whole packet, header and body, in the byte form it has on the socket.
Bytes PacketBytes(Packet& packet) {
    return test::RawBrokerClient::Bytes(packet);
}

// Drops the header's PacketHeader::kSize bytes, leaving only the body for the harnesses that build
// their own header.
Bytes BodyBytes(Packet& packet) {
    Bytes all = PacketBytes(packet);
    return Bytes(all.begin() + PacketHeader::kSize, all.end());
}

void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

Bytes TextBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Everything that arrives until the peer closes or stays quiet for a moment.
Bytes ReadAvailable(int fd, std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
    Bytes bytes;
    std::uint8_t chunk[4096];
    // Stops when poll times out or fails, or recv reports the peer closed or an error, so a reply
    // has to keep arriving within the quiet gap (300 ms by default).
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) {
            return bytes;
        }
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

// The main connection as the pages use it, keeping every packet they receive.
class RecordingChannel : public RequestChannel {
  public:
    explicit RecordingChannel(BrokerConnection& connection) : connection_(connection) {}
    bool IsConnected() override { return connection_.IsConnected(); }
    bool SendPacket(Packet& packet) override {
        // The request's sub type is kept so ReceivePacket can tell which replies answer a return
        // value request.
        lastSubType_ = packet.SubType();
        return connection_.SendPacket(packet);
    }
    bool ReceivePacket(Packet& packet) override {
        if (!connection_.ReceivePacket(packet)) {
            return false;
        }
        // Each reply is stored as received, before anything reads it.
        replies.push_back(PacketBytes(packet));
        // A return value reply's body is read here as a string and trimmed, then rewound below so
        // the page reads it from the start as if untouched.
        if (lastSubType_ == AsyncProcessPage::kReturnValueSubType) {
            packet.BeginRead();
            returnValues.push_back(XmlRenderer::TrimForParsing(ReadString(packet)).ToNarrow());
        }
        packet.BeginRead();
        return true;
    }
    bool Close() override { return connection_.Close(); }

    // Joins the stored replies in arrival order and empties the list, so the next page's capture
    // starts from nothing.
    Bytes TakeAll() {
        Bytes all;
        for (const Bytes& reply : replies) {
            Append(all, reply);
        }
        replies.clear();
        return all;
    }

    std::vector<Bytes> replies;
    std::vector<std::string> returnValues;  // UTF-8, as the dialog renders them

  private:
    BrokerConnection& connection_;
    std::uint16_t lastSubType_ = 0;
};

// Port 0 here, with the real port taken from simulator.Port() later. Few clients and processes
// keep each capture small; debugRate 0 is set so that the packet received after each push in
// CaptureMode is taken as that push's message.
BrokerOptions SmallWorld(std::uint64_t seed, const FaultSettings& faults) {
    BrokerOptions options;
    options.port = 0;
    options.manualClock = true;
    options.world.seed = seed;
    options.world.clientCount = 5;
    options.world.periodicCount = 4;
    options.world.asyncCount = 5;
    options.world.debugRate = 0;
    options.faults = faults;
    return options;
}

// Four messages: a plain one, one with CR, LF, a tab and quotes, one with non-ASCII text including
// a character that takes a UTF-16 surrogate pair, and one with an empty first field and 300
// characters of text.
std::vector<DebugMessage> SampleMessages() {
    std::vector<DebugMessage> messages;
    messages.push_back({u"Broker", 0, 0, u"Broker started"});
    messages.push_back({u"orders", 12, 2, u"x\r\ny\tz \"quoted\""});
    messages.push_back({u"M\u00fcller \u4e2d", 7, 4, u"caf\u00e9 \u2603 \U0001F600 line\nnext"});
    messages.push_back({u"", 0, 9, std::u16string(300, u'a')});
    return messages;
}

// True once the session of this client id reports exactly one notification connection; false if no
// such session appears within kWait. Pushing a message before this holds could leave it without a
// receiver.
bool WaitForNotifications(BrokerSimulator& simulator, std::int32_t clientId) {
    return simulator.WaitFor(
        [clientId](const SimulatorStatus& status) {
            for (const auto& session : status.sessions) {
                if (session.clientId == clientId) {
                    return session.notificationConnections == 1;
                }
            }
            return false;
        },
        kWait);
}

// One encoding mode: a logon, a refresh of every page with the commands after it, and the
// notifications of a session up to its end.
bool CaptureMode(const std::string& name, std::uint64_t seed, const FaultSettings& faults) {
    BrokerSimulator simulator(SmallWorld(seed, faults));
    if (!simulator.Start()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), simulator.LastError().c_str());
        return false;
    }
    // The world is moved three minutes on before the logon, so every page of this mode is fetched
    // from that same later state.
    simulator.AdvanceWorld(std::chrono::minutes(3));

    BrokerConnection main(WideString(u"127.0.0.1"), simulator.Port());
    Packet welcome;
    // The greeting -1 asks for a logon without an id; the welcome's ClientId is then used by every
    // request and by the notification greeting.
    if (!main.Connect() || !main.SendInt32Raw(-1) || !main.ReceivePacket(welcome)) {
        std::fprintf(stderr, "%s: no welcome\n", name.c_str());
        return false;
    }
    const std::int32_t clientId = welcome.ClientId();
    // The main stream for PacketStreamFuzzer starts with the welcome and gains, in order, the
    // client list replies and the first reply of each process page.
    Bytes stream = PacketBytes(welcome);
    WriteSeed("LogonFuzzer", name, stream);

    RecordingChannel channel(main);
    ClientListPage::ListFetch clients = ClientListPage::FetchClients(channel, clientId);
    Bytes clientReplies = channel.TakeAll();
    WriteSeed("ClientListFuzzer", name, clientReplies);
    Append(stream, clientReplies);

    PeriodicProcessPage periodic;
    periodic.ApplyProcesses(PeriodicProcessPage::FetchProcesses(channel, clientId));
    // replies[0] is the list reply; only the next two, the first two information replies, are
    // kept, header stripped. A list of four processes gives replies 0 to 4, of which 1 and 2 are
    // written.
    for (std::size_t k = 1; k < channel.replies.size() && k <= 2; ++k) {
        Bytes& reply = channel.replies[k];
        WriteSeed("PeriodicInfoFuzzer", name + "-" + std::to_string(k),
                  Bytes(reply.begin() + PacketHeader::kSize, reply.end()));
    }
    // Only the periodic list reply joins the main stream, before the command replies are added.
    if (!channel.replies.empty()) {
        Append(stream, channel.replies.front());
    }
    // The commands run on the same channel, so their replies follow the refresh in the
    // PeriodicPageFuzzer seed, which reads them after the rows are built.
    if (periodic.RowCount() > 0) {
        periodic.SetRowSelected(0, true);
        periodic.StopSelected(channel, clientId);
    }
    periodic.StopAll(channel, clientId);
    WriteSeed("PeriodicPageFuzzer", name, channel.TakeAll());

    AsyncProcessPage async;
    async.ApplyProcesses(async.FetchProcesses(channel, clientId));
    if (async.RowCount() > 0) {
        // The async page stops its last row, where the periodic page stopped its first.
        async.SetRowSelected(async.RowCount() - 1, true);
        async.StopSelected(channel);
    }
    if (!channel.replies.empty()) {
        Append(stream, channel.replies.front());
    }
    WriteSeed("AsyncPageFuzzer", name, channel.TakeAll());
    // Only return values that contain '<' are written, each distinct text once, named -1, -2 and
    // so on by the set's size.
    std::set<std::string> documents;
    for (const std::string& value : channel.returnValues) {
        if (value.find('<') != std::string::npos && documents.insert(value).second) {
            WriteSeed("XmlRendererFuzzer", name + "-" + std::to_string(documents.size()),
                      TextBytes(value));
        }
    }
    // Written only now, once the welcome, client list and both process list replies are in it.
    WriteSeed("PacketStreamFuzzer", name + "-main", stream);

    // A second connection greets with the welcome's client id, which makes it the notification
    // connection the simulator is waited on for.
    BrokerConnection events(WideString(u"127.0.0.1"), simulator.Port());
    events.SetReplyTimeLimit(kWait);
    if (!events.Connect() || !events.SendInt32Raw(clientId) ||
        !WaitForNotifications(simulator, clientId)) {
        std::fprintf(stderr, "%s: no notification connection\n", name.c_str());
        return false;
    }
    Bytes notifications;
    int k = 0;
    // One receive per push keeps the notification stream in push order; each body alone also seeds
    // DebugMessageFuzzer.
    for (const DebugMessage& message : SampleMessages()) {
        simulator.PushDebugMessage(message);
        Packet packet;
        if (!events.ReceivePacket(packet)) {
            std::fprintf(stderr, "%s: debug message lost\n", name.c_str());
            return false;
        }
        Append(notifications, PacketBytes(packet));
        WriteSeed("DebugMessageFuzzer", name + "-" + std::to_string(k++), BodyBytes(packet));
    }
    // Whatever the connection yields after the session ends is appended if a packet arrives; a
    // missing one is not a failure.
    simulator.EndSession(clientId);
    Packet ended;
    if (events.ReceivePacket(ended)) {
        Append(notifications, PacketBytes(ended));
    }
    // The same notification bytes seed both the framing harness and the notification harness.
    WriteSeed("PacketStreamFuzzer", name + "-notifications", notifications);
    WriteSeed("NotificationStreamFuzzer", name, notifications);
    simulator.Stop();
    // The mode fails if the client list fetch reported no connection, though its seeds are already
    // written.
    return clients.connected;
}

// The first bytes a broker sends after the greeting when it refuses or spoils the logon.
bool CaptureLogonFault(const std::string& name) {
    // The fault name is both the simulator's setting and the seed's file name.
    FaultSettings faults;
    ApplyFaultName(name, faults);
    BrokerSimulator simulator(SmallWorld(5, faults));
    if (!simulator.Start()) {
        return false;
    }
    test::RawBrokerClient client;
    // A raw client keeps the bytes exactly as they came, including any that would not parse as a
    // packet.
    if (!client.Connect(simulator.Port()) || !client.SendGreeting(-1)) {
        return false;
    }
    Bytes bytes = ReadAvailable(client.Fd());
    WriteSeed("LogonFuzzer", name, bytes);
    simulator.Stop();
    return true;
}

// Spoilt frames as they arrive: on the main connection after a list request, and on the
// notification connection after a debug message.
bool CaptureFrameFault(const std::string& name) {
    FaultSettings faults;
    ApplyFaultName(name, faults);
    BrokerSimulator simulator(SmallWorld(9, faults));
    if (!simulator.Start()) {
        return false;
    }
    test::RawBrokerClient main;
    if (!main.Connect(simulator.Port()) || !main.SendGreeting(-1)) {
        return false;
    }
    Bytes bytes = ReadAvailable(main.Fd());
    std::int32_t clientId = 0;
    // The client id is read little-endian from bytes 4 to 7 of the first header, when a whole
    // header arrived; otherwise it stays 0. Bytes 2A 00 00 00 give 42. The top byte is widened to
    // unsigned before the 24-bit shift, because an int shifted there would overflow for a byte of
    // 0x80 or more.
    if (bytes.size() >= PacketHeader::kSize) {
        clientId = static_cast<std::int32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 |
                                             static_cast<std::uint32_t>(bytes[7]) << 24);
    }
    // The list request goes out even with id 0, so a refused or spoilt logon still gets a reply
    // captured.
    Packet request = ClientListPage::BuildListRequest(clientId);
    main.SendPacket(request);
    Bytes reply = ReadAvailable(main.Fd());
    Append(bytes, reply);
    // The stream seed holds the logon bytes and the list reply; the client list seed holds the
    // reply alone, and only when one arrived.
    WriteSeed("PacketStreamFuzzer", name, bytes);
    if (!reply.empty()) {
        WriteSeed("ClientListFuzzer", name, reply);
    }

    // The notification capture is optional: if it cannot be set up, only the main connection's
    // seeds exist and the function still succeeds.
    test::RawBrokerClient events;
    if (events.Connect(simulator.Port()) && events.SendGreeting(clientId) &&
        WaitForNotifications(simulator, clientId)) {
        simulator.PushDebugMessage({u"Broker", 0, 3, u"spoilt"});
        Bytes pushed = ReadAvailable(events.Fd());
        if (!pushed.empty()) {
            WriteSeed("PacketStreamFuzzer", name + "-notifications", pushed);
            WriteSeed("NotificationStreamFuzzer", name, pushed);
        }
    }
    simulator.Stop();
    return true;
}

// Settings files as the monitor writes them, as a person might edit them, and spoilt.
void WriteSettingsSeeds() {
    MemorySettingsBackend backend;
    backend.WriteText(SettingsBackend::kServerKey, "ServerAddress", WideString(u"broker.example"));
    backend.WriteNumber(SettingsBackend::kServerKey, "WinSockPort", 7250);
    MonitorSettings settings;
    settings.OutputFileName = WideString(u"/tmp/debug messages.txt");
    SettingsStore(backend).Save(
        settings,
        StoredWindowState{{10, 20, 810, 620}, {3, 0}, 0, StoredWindowState::DefaultColumnWidths()},
        AsyncFilterStates{true, false, true, true});
    // The saved text is the base of the three seeds after it.
    std::string saved = backend.values.Serialise();
    WriteSeed("SettingsFileFuzzer", "saved", TextBytes(saved));
    WriteSeed("SettingsFileFuzzer", "truncated", TextBytes(saved.substr(0, saved.size() / 2)));
    // The first line is dropped; a text without a newline would give npos, and npos + 1 wraps to
    // 0, keeping the whole text.
    WriteSeed("SettingsFileFuzzer", "no-header", TextBytes(saved.substr(saved.find('\n') + 1)));
    // A byte order mark, mixed CRLF and LF endings, keys in other letter case, a repeated key,
    // numbers out of range, a malformed dword and an empty section.
    WriteSeed("SettingsFileFuzzer", "hand-edited",
              TextBytes("\xEF\xBB\xBF  Farweave Settings 1\r\n"
                        "; edited by hand\r\n"
                        "stray line before any key\r\n"
                        "[software\\vrels]\r\n"
                        "\"ServerAddress\"=\"h\\u00e9te \\\"quoted\\\" \\t\"\r\n"
                        "\"WinSockPort\"=dword:FFFFFFFF\r\n"
                        "[Software\\VRELS\\Rodivez Avidezo]\n"
                        "\"RefreshRate\"=\"-5\"\n"
                        "\"MaxMessages\"=dword:7fffffff\n"
                        "\"MaxMessages\"=expand:\"  -12abc\"\n"
                        "\"Filtering\"=dword:9\n"
                        "\"Position\"=\"-2147483648, 2147483647, 5, -7\"\n"
                        "\"ColumnWidths\"=\"1, 2000, -1, 50,x\"\n"
                        "\"Sorting\"=\"+9 ,  -1\"\n"
                        "\"OutputFileName\"=expand:\"$HOME/\xC3\xA9\xFF.txt\"\n"
                        "\"Broken\"=dword:xyz\n"
                        "# trailing comment\n"
                        "[]\n[Software\\VRELS]\n\"WinSockPort\"=dword:00001c52"));
}

// Depth 3 gives <d><d><d>x</d></d></d>.
std::string Nested(int depth) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
        open += "<d>";
        close += "</d>";
    }
    return open + "x" + close;
}

// Return values a broker might send that test the renderer's guards: entities that expand
// without end, outside resources, deep nesting, and text that is no document at all.
void WriteXmlSeeds() {
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"entity-expansion",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a \"aaaaaaaaaa\">\n"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n<!ELEMENT r "
         "(#PCDATA)>\n]>\n<r>&c;&c;</r>"},
        {"external-entity",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\"><!ENTITY % p SYSTEM "
         "\"http://127.0.0.1:9/p.dtd\"> %p;]><r>&x;</r>"},
        {"external-dtd", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r/>"},
        {"xinclude",
         "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"/etc/hostname\" "
         "parse=\"text\"/></r>"},
        {"deep", Nested(100)},
        {"mixed",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<?pi data?>\n<!-- note -->\n"
         "<a:r xmlns:a=\"urn:a\" k=\"v &amp; w\"><![CDATA[<not/> a tag]]>caf\xC3\xA9 &#x1F600;"
         "<e/><e k='1'>t</e></a:r>"},
        {"doctype-mismatch", "<!DOCTYPE other [<!ELEMENT other EMPTY>]><r/>"},
        {"invalid-utf8", "<r>\xFF\xFE\xC3</r>"},
        {"not-xml", "12345"},
    };
    // One file per case, named after it.
    for (const auto& [name, text] : documents) {
        WriteSeed("XmlRendererFuzzer", name, TextBytes(text));
    }
}

void WriteCommandLineSeeds() {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs in each string's length, where a plain char pointer
    // would end the text at the first one.
    const std::vector<std::string> lines = {
        ""s,
        "/rbroker.example:7250"s,
        "-rlocalhost"s,
        "/r10.0.0.1:"s,
        "/rhost name with blanks"s,
        "/r:99999999999999\0/x\0-\0/"s,
        "/?\0/rfirst:1\0/rsecond:2\0unknown"s,
        "/r\xC3\xA9t\xC3\xA9:\t 42abc"s,
    };
    int k = 0;
    for (const std::string& line : lines) {
        WriteSeed("CommandLineFuzzer", "args-" + std::to_string(k++), TextBytes(line));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    corpusRoot = argv[1];
    struct Mode {
        const char* name;
        std::vector<const char*> faults;
    };
    // Each mode's fault names are applied in turn to one FaultSettings, so the last mode combines
    // all four old encodings.
    const std::vector<Mode> modes = {
        {"plain", {}},
        {"rudi", {"rudi"}},
        {"ansi-strings", {"ansi-strings"}},
        {"legacy-times", {"legacy-times"}},
        {"old-records", {"old-records"}},
        {"all-old-encodings", {"rudi", "ansi-strings", "legacy-times", "old-records"}},
    };
    bool ok = true;
    // Seeds start at 17 and rise by one per mode, so each mode gets its own world and the same
    // mode always gets the same seed.
    std::uint64_t seed = 17;
    for (const Mode& mode : modes) {
        FaultSettings faults;
        for (const char* fault : mode.faults) {
            ApplyFaultName(fault, faults);
        }
        // The capture is called before ok is tested, so a failed mode does not skip the later
        // ones.
        ok = CaptureMode(mode.name, seed++, faults) && ok;
    }
    for (const char* fault :
         {"deny", "refuse", "no-version", "wrong-version", "close-after-greeting"}) {
        ok = CaptureLogonFault(fault) && ok;
    }
    for (const char* fault : {"garbage-replies", "oversized-replies", "garbage-notifications",
                              "oversized-notifications"}) {
        ok = CaptureFrameFault(fault) && ok;
    }
    // These seeds need no simulator and are written whatever the captures did.
    WriteSettingsSeeds();
    WriteCommandLineSeeds();
    WriteXmlSeeds();
    std::printf("%zu seed files, %zu bytes\n", filesWritten, bytesWritten);
    // Exits with 1 if any capture failed, after every seed that could be written has been.
    return ok ? 0 : 1;
}
