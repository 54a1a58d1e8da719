/*
 * Test doubles and hand-made byte encodings shared by the page tests. FakeChannel stands in for
 * the broker connection: it keeps each packet sent, and each receive answers from its queue of
 * scripted replies first, then from a responder that sees the latest request. WireBytes flattens a
 * packet into the bytes it would send, and ExpectedPacket builds the same bytes by hand, so
 * request tests can compare both without going through the codecs. The reply builders make packets
 * a page can read, SortedRows gives the row order a sort asks for, and RecordingObserver logs
 * every view notification as a short string.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "pages/ClientListPage.h"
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
    // The tests flip connected to simulate a lost connection; Close also clears it.
    bool IsConnected() override { return connected; }
    // When failSend is set, the packet is not recorded and the send reports failure.
    bool SendPacket(Packet& packet) override {
        if (failSend) {
            return false;
        }
        sent.push_back(packet);
        return true;
    }
    // A queued nullopt makes this receive fail, which lets a test fail one exchange in the middle
    // of a script. With the queue empty, the responder answers the latest sent request, and
    // without one the receive also fails.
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
        // A stored reply is handed over ready for reading from its start, so the same scripted
        // packet can be read like a fresh one.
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
    // Stops once total bytes are gathered or a piece comes back null. The last piece is cut to
    // what total still allows, so the result never exceeds the length the packet reports.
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
// A string is a tag byte of 1, then its length in UTF-16 units, then each unit low byte first.
// Lengths under 255 take one byte; longer ones take 0xFF followed by a 32-bit length. For example,
// u"ab" encodes as 01 02 61 00 62 00.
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

inline std::string Utf8(const WideString& text) {
    return text.ToNarrow();
}

// Records what a page reports to its view.
// The client list's rows in the order its sort state asks for, ties in page order.
inline std::vector<int> SortedRows(const ClientListPage& page) {
    std::vector<int> rows(static_cast<std::size_t>(page.RowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    const int column = page.ShownSortColumn();
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int order = page.CompareRows(a, b, column);
        return page.SortAscending() ? order < 0 : order > 0;
    });
    return rows;
}

// The events read, for example, "inserted 2 1" or "changed 3". RowChanged logs a single number and
// RowsChanged logs two, so a test can tell them apart.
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
    void RowsChanged(int first, int count) override {
        events.push_back("changed " + std::to_string(first) + " " + std::to_string(count));
    }
    void SortChanged() override { events.push_back("sort"); }
    void SelectionChanged() override { events.push_back("selection"); }
    void RowShown(int row) override { events.push_back("shown " + std::to_string(row)); }

    std::vector<std::string> events;
};

}  // namespace farweave::testing
