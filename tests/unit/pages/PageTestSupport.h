#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages/ListPage.h"
#include "pages/RequestChannel.h"
#include "transport/FieldCodecs.h"
#include "transport/Packet.h"
#include "values/WideString.h"

namespace farweave::testing {

using Bytes = std::vector<std::uint8_t>;

// The broker behind the main connection: records every request, answers from a script of
// replies (none = the receive fails), then from a responder.
class FakeChannel : public RequestChannel {
  public:
    bool IsConnected() override { return connected; }
    bool SendPacket(Packet& packet) override {
        if (failSend) {
            return false;
        }
        sent.push_back(packet);
        return true;
    }
    bool ReceivePacket(Packet& packet) override {
        std::optional<Packet> reply;
        if (!replies.empty()) {
            reply = replies.front();
            replies.pop_front();
        } else if (responder && !sent.empty()) {
            reply = responder(sent.back());
        }
        if (!reply) {
            return false;
        }
        packet = *reply;
        packet.BeginRead();
        return true;
    }
    bool Close() override {
        ++closes;
        connected = false;
        return true;
    }

    bool connected = true;
    bool failSend = false;
    int closes = 0;
    std::vector<Packet> sent;
    std::deque<std::optional<Packet>> replies;
    std::function<std::optional<Packet>(const Packet& request)> responder;
};

// Every byte a packet puts on the wire: header, then body.
inline Bytes WireBytes(const Packet& packet) {
    Packet copy = packet;
    Bytes bytes;
    std::uint64_t total = copy.TotalLength();
    for (std::uint32_t i = 0; bytes.size() < total; ++i) {
        auto [data, size] = copy.Piece(i);
        if (data == nullptr) {
            break;
        }
        std::size_t take = std::min<std::uint64_t>(size, total - bytes.size());
        bytes.insert(bytes.end(), data, data + take);
    }
    return bytes;
}

// Hand-written encodings, so that expectations do not lean on the codecs under test.
inline void Le16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
inline void Str(Bytes& out, std::u16string_view text) {
    out.push_back(1);
    if (text.size() < 255) {
        out.push_back(static_cast<std::uint8_t>(text.size()));
    } else {
        out.push_back(0xFF);
        Le32(out, static_cast<std::uint32_t>(text.size()));
    }
    for (char16_t u : text) {
        Le16(out, u);
    }
}

// A whole packet as the monitor must send it: "DURO", clientId, bodyLength, types, reserved.
inline Bytes ExpectedPacket(std::int32_t clientId, std::uint16_t messageType, std::uint16_t subType,
                            const Bytes& body) {
    Bytes out = {'D', 'U', 'R', 'O'};
    Le32(out, static_cast<std::uint32_t>(clientId));
    Le32(out, static_cast<std::uint32_t>(body.size()));
    Le16(out, messageType);
    Le16(out, subType);
    Le32(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A reply with its body written raw.
inline Packet RawReply(std::uint16_t subType, const Bytes& body) {
    Packet reply(0, subType);
    reply.Write(body.data(), static_cast<std::uint32_t>(body.size()));
    return reply;
}

inline Packet StringReply(std::uint16_t subType, const WideString& text) {
    Packet reply(0, subType);
    WriteString(reply, text);
    return reply;
}

inline Packet Int32Reply(std::uint16_t subType, std::int32_t value) {
    Packet reply(0, subType);
    WriteInt32(reply, value);
    return reply;
}

// The texts of the string table the pages show, as the tests expect them.
inline WideString TableText(unsigned id) {
    static const std::map<unsigned, std::u16string> texts = {
        {1200, u"Client"},
        {1201, u"Address"},
        {1202, u"User"},
        {1203, u"Time of connection"},
        {1204, u"Packets read"},
        {1205, u"Packets written"},
        {1206, u"Bytes read"},
        {1207, u"Bytes written"},
        {1208, u"Locks"},
        {1211, u"Server monitor"},
        {1212, u"This server monitor"},
        {1224, u"Client"},
        {1225, u"Time"},
        {1226, u"Message"},
        {1232, u"Time of messages was %s.  Content follows:\r\n%s"},
        {1244, u"Log viewer"},
        {1245, u"Message type importer"},
        {1246, u"COM client"},
        {1310, u"Process"},
        {1311, u"Path"},
        {1312, u"Last executed"},
        {1313, u"Last evalution time"},
        {1314, u"Next scheduled on"},
        {1315, u"# of evaluations"},
        {1316, u"Status"},
        {1318, u"All processes are disabled - check Broker Configuration"},
        {1322, u"Never"},
        {1323, u"Running"},
        {1324, u"Idle"},
        {1325, u"Not scheduled to run"},
        {1326, u"Waiting to stop"},
        {1327, u"Disabled"},
        {1334, u"Waiting to be disabled"},
        {1335, u"Process ID"},
        {1336, u"Object"},
        {1337, u"Operation"},
        {1338, u"Status"},
        {1339, u"Start Time"},
        {1340, u"End Time"},
        {1341, u"Return Value"},
        {1342, u"Message"},
    };
    auto it = texts.find(id);
    return it == texts.end() ? WideString() : WideString(std::u16string_view(it->second));
}

inline std::string Utf8(const WideString& text) {
    return text.ToNarrow();
}

// Records what a page reports to its view.
class RecordingObserver : public ListPageObserver {
  public:
    void ColumnsChanged() override { events.push_back("columns"); }
    void RowsReset() override { events.push_back("reset"); }
    void RowsInserted(int first, int count) override {
        events.push_back("inserted " + std::to_string(first) + " " + std::to_string(count));
    }
    void RowsRemoved(int first, int count) override {
        events.push_back("removed " + std::to_string(first) + " " + std::to_string(count));
    }
    void RowChanged(int row) override { events.push_back("changed " + std::to_string(row)); }
    void SelectionChanged() override { events.push_back("selection"); }
    void RowShown(int row) override { events.push_back("shown " + std::to_string(row)); }

    std::vector<std::string> events;
};

}  // namespace farweave::testing
