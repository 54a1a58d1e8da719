/*
 * Replaces libxml2's process-wide external entity loader, while a guard lives, with one that
 * counts and refuses each request; a function-local mutex keeps guards one at a time.
 */
#include "dialogs/ExternalEntityGuard.h"

#include <atomic>

namespace farweave {

namespace {

std::mutex& LibXmlMutex() {
    static std::mutex mutex;
    return mutex;
}

std::atomic<std::uint64_t> refused{0};

xmlParserInputPtr RefuseEveryRequest(const char* /*url*/, const char* /*id*/,
                                     xmlParserCtxtPtr /*context*/) {
    refused.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

}  // namespace

ExternalEntityGuard::ExternalEntityGuard() : lock_(LibXmlMutex()) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    previous_ = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RefuseEveryRequest);
}

ExternalEntityGuard::~ExternalEntityGuard() {
    // The mutex member is released only after this body runs, so the next guard finds the restored
    // loader.
    xmlSetExternalEntityLoader(previous_);
}

std::uint64_t ExternalEntityGuard::RefusedRequests() {
    return refused.load(std::memory_order_relaxed);
}

}  // namespace farweave
