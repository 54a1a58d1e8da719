#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace farweave {

// A packet body in 4096-byte blocks. Blocks stay allocated when the body is emptied, so a
// reused packet keeps its capacity, and a body is never copied into one contiguous buffer.
class BlockBuffer {
  public:
    static constexpr std::uint32_t kBlockSize = 4096;
    using Block = std::array<std::uint8_t, kBlockSize>;

    BlockBuffer() = default;
    BlockBuffer(const BlockBuffer& other);
    BlockBuffer& operator=(const BlockBuffer& other);
    // The source is left empty, its length with its blocks.
    BlockBuffer(BlockBuffer&& other) noexcept;
    BlockBuffer& operator=(BlockBuffer&& other) noexcept;

    std::uint32_t Length() const { return length_; }
    std::size_t BlockCount() const { return blocks_.size(); }
    std::uint8_t* BlockData(std::size_t i) { return blocks_[i]->data(); }
    const std::uint8_t* BlockData(std::size_t i) const { return blocks_[i]->data(); }

    void Clear() { length_ = 0; }
    // Ensures blocks for n bytes and sets the length to n; the content is then undefined.
    void Reserve(std::uint32_t n);
    void Append(const std::uint8_t* source, std::uint32_t n);
    // Copies up to n bytes starting at offset; returns the count copied.
    std::uint32_t CopyOut(std::uint32_t offset, std::uint8_t* destination, std::uint32_t n) const;

  private:
    std::vector<std::unique_ptr<Block>> blocks_;
    std::uint32_t length_ = 0;
};

}  // namespace farweave
