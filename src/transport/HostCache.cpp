/*
 * Resolves host names to IPv4 addresses through one process-wide cache guarded by a single mutex,
 * using either the system lookup or a resolver set by SetResolver. Resolve checks the cache first,
 * then looks the name up and remembers only successful answers; LookupCount counts those misses,
 * and Clear empties the cache without resetting that count.
 */
#include "transport/HostCache.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace farweave {

namespace {

constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

}  // namespace

HostCache& HostCache::Instance() {
    static HostCache cache;
    return cache;
}

std::optional<std::uint32_t> HostCache::Resolve(const WideString& host) {
    const std::u16string key = host.Lowered().Text();
    // The lock is held through the lookup, so callers for other names also wait while one name
    // resolves.
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(key); found != entries_.end()) {
        return found->second;
    }
    ++lookups_;
    const std::string name = host.ToNarrow();
    std::optional<std::uint32_t> address = resolver_ ? resolver_(name) : LookUpIPv4(name);
    // Failures and kNoAddress are returned but not remembered, so the next Resolve of that name
    // looks it up again and counts again.
    if (address && *address != kNoAddress) {
        entries_[key] = *address;
    }
    return address;
}

std::optional<std::uint32_t> HostCache::LookUpIPv4(const std::string& name) {
    // An embedded NUL would make the lookup answer for a different, shorter name.
    if (name.empty() || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> address;
    // Takes the first IPv4 entry whose address is big enough to hold a sockaddr_in; its s_addr is
    // already in network byte order.
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr &&
            entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in found;
            std::memcpy(&found, entry->ai_addr, sizeof found);
            address = found.sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(results);
    return address;
}

void HostCache::SetResolver(Resolver resolver) {
    std::lock_guard lock(mutex_);
    resolver_ = std::move(resolver);
}

std::uint64_t HostCache::LookupCount() const {
    std::lock_guard lock(mutex_);
    return lookups_;
}

void HostCache::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace farweave
