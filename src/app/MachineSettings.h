#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace farweave {

class RegistryFile;

// The machine-wide settings, under the server key of the machine settings file. Read once at
// start by whoever owns the connections, which hands each part the values it needs. The path
// can be redirected, so that tests and end-to-end runs never depend on the machine's own file.
struct MachineSettings {
    static constexpr std::string_view kNaglingValue = "Nagling";
    static constexpr std::string_view kAnsiCodePageValue = "AnsiCodePage";
    static constexpr std::string_view kReplyTimeLimitValue = "ReplyTimeLimit";
    static constexpr std::string_view kPipelineDepthValue = "PipelineDepth";
    // The upper bound keeps a mistyped value from meaning anything odd. By default the count
    // is no bound: the bytes of the requests in flight are (BrokerConnectionChannel), so a
    // wave of several thousand small requests goes out in one round trip.
    static constexpr std::size_t kMaxPipelineDepth = 65536;
    static constexpr std::size_t kDefaultPipelineDepth = kMaxPipelineDepth;

    // "Nagling" 0 leaves Nagle's algorithm on; absent or any other number sets TCP_NODELAY.
    bool noDelay = true;
    // The iconv name of the code page of 8-bit broker strings; none keeps the default.
    std::optional<std::string> ansiCodePage;
    // How long a reply may take; none keeps the connection's default.
    std::optional<std::chrono::milliseconds> replyTimeLimit;
    // How many requests may await their replies at once on the main connection; 1 asks one
    // question at a time. 0 counts as 1, more than kMaxPipelineDepth as kMaxPipelineDepth.
    std::size_t pipelineDepth = kDefaultPipelineDepth;

    static std::size_t ClampPipelineDepth(std::uint64_t depth);

    // The path set here, else $FARWEAVE_MACHINE_SETTINGS, else /etc/farweave/machine.reg.
    static std::string Path();
    // An empty path goes back to the environment variable or the default.
    static void SetPath(std::string path);

    // The file at Path(); a missing, unreadable, oversized or headerless file, or a value of
    // the wrong type, leaves the defaults.
    static MachineSettings Read();
    static MachineSettings From(const RegistryFile& file);
};

}  // namespace farweave
