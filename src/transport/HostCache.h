#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "values/WideString.h"

namespace farweave {

// The IPv4 addresses of the host names looked up in this process, keyed by the lower-cased
// name, so that each name is looked up once however many connections go to it.
class HostCache {
  public:
    // Looks a name up: an IPv4 address in network byte order, or nothing.
    using Resolver = std::function<std::optional<std::uint32_t>(const std::string& name)>;

    static HostCache& Instance();

    HostCache(const HostCache&) = delete;
    HostCache& operator=(const HostCache&) = delete;

    // The cached address of host, or the result of a lookup, remembered when it succeeded.
    // Concurrent callers wait for each other, so a name is looked up only once.
    std::optional<std::uint32_t> Resolve(const WideString& host);

    // The system's name lookup, IPv4 only.
    static std::optional<std::uint32_t> LookUpIPv4(const std::string& name);

    // Replaces the name lookup; an empty resolver restores the system's.
    void SetResolver(Resolver resolver);
    // Lookups made (successful or not) since the process started.
    std::uint64_t LookupCount() const;
    void Clear();

  private:
    HostCache() = default;

    mutable std::mutex mutex_;
    std::map<std::u16string, std::uint32_t> entries_;
    Resolver resolver_;
    std::uint64_t lookups_ = 0;
};

}  // namespace farweave
