#pragma once

#include <cstdint>

namespace farweave {

// A byte stream with a direction: written while storing, read while loading.
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    virtual void OnReset() {}
    // Copies at most n bytes out; returns how many were delivered (fewer at the end).
    virtual std::uint32_t Read(void* destination, std::uint32_t n) = 0;
    virtual std::uint32_t Write(const void* source, std::uint32_t n) = 0;
    virtual bool IsLoading() const = 0;
    virtual bool IsStoring() const = 0;
};

}  // namespace farweave
