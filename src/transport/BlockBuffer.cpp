/*
 * Stores a byte body as separately allocated 4096-byte blocks, with length_ as the count of valid
 * bytes. Copying duplicates every block and moving hands the blocks over. Append and CopyOut walk
 * offsets block by block, splitting at block boundaries.
 */
#include "transport/BlockBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace farweave {

BlockBuffer::BlockBuffer(const BlockBuffer& other) : length_(other.length_) {
    blocks_.reserve(other.blocks_.size());
    for (const auto& block : other.blocks_) {
        blocks_.push_back(std::make_unique<Block>(*block));
    }
}

BlockBuffer& BlockBuffer::operator=(const BlockBuffer& other) {
    if (this != &other) {
        // Copying into a local first and then moving it in means a failed allocation leaves this
        // buffer unchanged.
        BlockBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

BlockBuffer::BlockBuffer(BlockBuffer&& other) noexcept
    : blocks_(std::move(other.blocks_)), length_(std::exchange(other.length_, 0)) {
    other.blocks_.clear();
}

BlockBuffer& BlockBuffer::operator=(BlockBuffer&& other) noexcept {
    if (this != &other) {
        blocks_ = std::move(other.blocks_);
        other.blocks_.clear();
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

void BlockBuffer::Reserve(std::uint32_t n) {
    // The count rounds up: n = 5000 needs 2 blocks, and n = 0 needs none. Blocks beyond the count
    // are kept, never freed.
    std::size_t needed = (std::size_t{n} + kBlockSize - 1) / kBlockSize;
    while (blocks_.size() < needed) {
        blocks_.push_back(std::make_unique<Block>());
    }
    length_ = n;
}

void BlockBuffer::Append(const std::uint8_t* source, std::uint32_t n) {
    // Writing starts at the old length, so after Clear an Append refills the first block from
    // offset 0.
    std::uint32_t offset = length_;
    Reserve(length_ + n);
    while (n > 0) {
        std::uint32_t inBlock = offset % kBlockSize;
        std::uint32_t take = std::min(n, kBlockSize - inBlock);
        std::memcpy(blocks_[offset / kBlockSize]->data() + inBlock, source, take);
        source += take;
        offset += take;
        n -= take;
    }
}

std::uint32_t BlockBuffer::CopyOut(std::uint32_t offset, std::uint8_t* destination,
                                   std::uint32_t n) const {
    if (offset >= length_) {
        return 0;
    }
    // The count is clamped to the bytes present. With length 5000, offset 4000 and n 2000, 1000
    // bytes are copied: 96 from the end of block 0, then 904 from block 1.
    n = std::min(n, length_ - offset);
    std::uint32_t copied = 0;
    while (copied < n) {
        std::uint32_t inBlock = offset % kBlockSize;
        std::uint32_t take = std::min(n - copied, kBlockSize - inBlock);
        std::memcpy(destination + copied, blocks_[offset / kBlockSize]->data() + inBlock, take);
        offset += take;
        copied += take;
    }
    return copied;
}

}  // namespace farweave
