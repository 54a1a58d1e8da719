// A pipelined refresh of the process pages: the bytes the broker sends, cut into replies by the
// same assembler the pipeline reads with, handed to the periodic and asynchronous pages' waves
// of requests (a whole wave in flight at once), the rows rebuilt from them; then stop all.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "pages/AsyncProcessPage.h"
#include "pages/PeriodicProcessPage.h"
#include "pages/RequestChannel.h"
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
        return !broken_;
    }
    bool ReceivePacket(Packet& packet) override {
        if (!NextReply()) {
            return false;
        }
        packet = assembler_.Current();
        assembler_.Next();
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
                onReply(i, reply);
            }
            assembler_.Next();
        }
    }

    std::size_t Offset() const { return offset_; }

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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StreamChannel channel(data, size);

    PeriodicProcessPage periodic;
    periodic.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    PeriodicProcessPage::ListFetch periodicFetch =
        PeriodicProcessPage::FetchProcesses(channel, kOwnClientId);
    FUZZ_CHECK(periodicFetch.listArrived || periodicFetch.processes.empty());
    periodic.ApplyProcesses(periodicFetch);
    FUZZ_CHECK(periodic.RowCount() == static_cast<int>(periodicFetch.processes.size()));

    AsyncProcessPage async;
    async.SetUpColumns(std::vector<int>(ListPage::kColumnWidthSlots, -2));
    if (size & 1) {
        async.ToggleComplete();
    }
    if (size & 2) {
        async.ToggleError();
    }
    AsyncProcessPage::ListFetch asyncFetch = async.FetchProcesses(channel, kOwnClientId);
    FUZZ_CHECK(asyncFetch.listArrived || asyncFetch.records.empty());
    // A process is listed only after its state request, which took at least a header.
    FUZZ_CHECK(asyncFetch.records.size() <= size / 20 + 1);
    for (const AsyncProcessRecord& record : asyncFetch.records) {
        FUZZ_CHECK(!record.state || async.Shows(*record.state));
    }
    FUZZ_CHECK(async.ApplyProcesses(asyncFetch) == asyncFetch.listArrived);
    FUZZ_CHECK(async.RowCount() == static_cast<int>(asyncFetch.records.size()));

    periodic.StopAll(channel, kOwnClientId);
    FUZZ_CHECK(channel.Offset() <= size);
    return 0;
}
