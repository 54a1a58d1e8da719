#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "exporter/ExporterOptions.h"
#include "exporter/LandingPage.h"
#include "exporter/TargetName.h"

namespace farweave {

class TargetPool;

// One run of the exporter: the default target's session, the HTTP server, then serving until
// the stop descriptor becomes readable (OpenStopSignals).
class ExporterProgram {
  public:
    static constexpr int kStopped = 0;

    ExporterProgram(const ExporterOptions& options, int stopFd, std::FILE* out, std::FILE* err);

    int Run();

    // --server, else the server and port stored in the settings file; none with a message when
    // the stored server is no host name.
    static std::optional<TargetName> DefaultTarget(const ExporterOptions& options,
                                                   std::string& error);

    // The brokers the page at / lists: the pool's sessions and their last refresh.
    static std::vector<LandingPage::Target> LandingTargets(const TargetPool& pool);

  private:
    void Error(const std::string& text);

    const ExporterOptions& options_;
    int stopFd_;
    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace farweave
