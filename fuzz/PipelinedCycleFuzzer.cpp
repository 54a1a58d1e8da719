// A pipelined refresh of the process pages: the bytes the broker sends, cut into replies by the
// same assembler the pipeline reads with, handed to the periodic and asynchronous pages' waves
// of requests (a whole wave in flight at once), the rows rebuilt from them; then stop all.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "pages/AsyncProcessPage.h"
#include "pages/PeriodicProcessPage.h"
#include "pages/ReplyReader.h"
#include "pages/RequestChannel.h"
#include "transport/FieldCodecs.h"
#include "transport/PacketAssembler.h"

using namespace farweave;

namespace {

constexpr std::int32_t kOwnClientId = 3;

// The main connection with a window of requests in flight, whose replies are the fuzz input
// as a byte stream. Once the stream ends or is spoilt, nothing more is answered.
class StreamChannel : public RequestChannel {
  public:
    StreamChannel(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool IsConnected() override { return true; }
    std::size_t PipelineDepth() const override { return 1024; }
    bool SendPacket(Packet& packet) override {
        FUZZ_CHECK(packet.IsStoring() && packet.HasValidMagic());
        lastSubType_ = packet.SubType();
        return !broken_;
    }
    bool ReceivePacket(Packet& packet) override {
        if (!NextReply()) {
            return false;
        }
        packet = assembler_.Current();
        assembler_.Next();
        if (lastSubType_ == AsyncProcessPage::kIdListSubType &&
            packet.SubType() == AsyncProcessPage::kReplySubType) {
            idListReply_ = packet;
        }
        // The lists' queries ask one request at a time through here as well as through Exchange.
        if (lastSubType_ == AsyncProcessPage::kStateSubType &&
            packet.SubType() == AsyncProcessPage::kReplySubType) {
            ++statesAnswered_;
        }
        return true;
    }
    bool Close() override { return true; }

    void Exchange(std::span<Packet> requests, std::uint16_t acceptedSubType,
                  const ReplyHandler& onReply) override {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            FUZZ_CHECK(requests[i].IsStoring() && requests[i].HasValidMagic());
            if (!NextReply()) {
                return;  // every request still owed fails
            }
            Packet& reply = assembler_.Current();
            FUZZ_CHECK(reply.IsLoading() && reply.Position() == 0);
            FUZZ_CHECK(reply.Body().Length() == reply.BodyLength());
            if (reply.SubType() == acceptedSubType) {
                if (requests[i].SubType() == AsyncProcessPage::kStateSubType) {
                    ++statesAnswered_;
                }
                onReply(i, reply);
            }
            assembler_.Next();
        }
    }

    std::size_t Offset() const { return offset_; }
    // The last accepted reply to an ID list request, read again apart from the page.
    std::optional<Packet>& IdListReply() { return idListReply_; }
    std::size_t StatesAnswered() const { return statesAnswered_; }

  private:
    bool NextReply() {
        if (broken_) {
            return false;
        }
        std::size_t used = 0;
        auto status = assembler_.Feed(data_ + offset_, size_ - offset_, used);
        offset_ += used;
        FUZZ_CHECK(offset_ <= size_);
        if (status != PacketAssembler::Status::kPacket) {
            broken_ = true;
            return false;
        }
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    PacketAssembler assembler_;
    bool broken_ = false;
    std::uint16_t lastSubType_ = 0;
    std::optional<Packet> idListReply_;
    std::size_t statesAnswered_ = 0;
};

// The entries of an ID list: each text before a semicolon, in order.
std::vector<std::u16string> ListEntries(Packet& reply) {
    reply.BeginRead();
    ReplyReader reader(reply);
    const std::u16string list = ReadString(reader).Text();
    std::vector<std::u16string> entries;
    std::size_t from = 0;
    for (std::size_t at = list.find(u';'); at != std::u16string::npos; at = list.find(u';', from)) {
        entries.push_back(list.substr(from, at - from));
        from = at + 1;
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StreamChannel channel(data, size);

    PeriodicProcessPage periodic;
    periodic.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    PeriodicProcessPage::ListFetch periodicFetch =
        PeriodicProcessPage::FetchProcesses(channel, kOwnClientId);
    FUZZ_CHECK(periodicFetch.listArrived || periodicFetch.processes.empty());
    periodic.ApplyProcesses(periodicFetch);
    // One row a full path: a process the list names twice is still one process.
    std::set<std::u16string> paths;
    for (const PeriodicProcessRecord& process : periodicFetch.processes) {
        paths.insert(process.FullPath().Text());
    }
    FUZZ_CHECK(periodic.RowCount() == static_cast<int>(paths.size()));

    AsyncProcessPage async;
    async.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    if (size & 1) {
        async.ToggleComplete();
    }
    if (size & 2) {
        async.ToggleError();
    }
    channel.IdListReply().reset();
    const std::size_t statesBefore = channel.StatesAnswered();
    AsyncProcessPage::ListFetch asyncFetch = async.FetchProcesses(channel, kOwnClientId);
    FUZZ_CHECK(asyncFetch.listArrived || asyncFetch.records.empty());
    if (asyncFetch.listArrived) {
        // Every entry of the list is a process, answered or not, so the rows are bounded by
        // the entries, not by the replies: at most one per entry, in the list's order.
        FUZZ_CHECK(channel.IdListReply().has_value());
        const std::vector<std::u16string> entries = ListEntries(*channel.IdListReply());
        FUZZ_CHECK(asyncFetch.records.size() <= entries.size());
        std::size_t entry = 0;
        for (const AsyncProcessRecord& record : asyncFetch.records) {
            while (entry < entries.size() && entries[entry] != record.idText.Text()) {
                ++entry;
            }
            FUZZ_CHECK(entry < entries.size());
            ++entry;
        }
    }
    // A state comes only from an answered state request: the processes listed after the
    // stream is spoilt have none.
    std::size_t withState = 0;
    for (const AsyncProcessRecord& record : asyncFetch.records) {
        FUZZ_CHECK(!record.state || async.Shows(*record.state));
        withState += record.state ? 1 : 0;
    }
    FUZZ_CHECK(withState <= channel.StatesAnswered() - statesBefore);
    FUZZ_CHECK(async.ApplyProcesses(asyncFetch) == asyncFetch.listArrived);
    if (asyncFetch.connected) {
        // One row a process: an id the list names twice is still one process.
        std::set<std::int32_t> ids;
        for (const AsyncProcessRecord& record : asyncFetch.records) {
            ids.insert(record.id);
        }
        FUZZ_CHECK(async.RowCount() == static_cast<int>(ids.size()));
    }

    periodic.StopAll(channel, kOwnClientId);
    FUZZ_CHECK(channel.Offset() <= size);
    return 0;
}
