#pragma once

#include <cstdint>
#include <mutex>

#include <libxml/parser.h>

namespace farweave {

// While it lives, libxml2 answers every request for an external entity, DTD or parameter
// entity with a refusal, so a document from the broker reaches no file, FIFO or network. The
// loader is process-wide state of libxml2, so guards are taken one at a time (a mutex) and each
// puts back the loader it found.
class ExternalEntityGuard {
  public:
    ExternalEntityGuard();
    ~ExternalEntityGuard();
    ExternalEntityGuard(const ExternalEntityGuard&) = delete;
    ExternalEntityGuard& operator=(const ExternalEntityGuard&) = delete;

    // How many requests guards have refused since the program started.
    static std::uint64_t RefusedRequests();

  private:
    std::unique_lock<std::mutex> lock_;
    xmlExternalEntityLoader previous_;
};

}  // namespace farweave
