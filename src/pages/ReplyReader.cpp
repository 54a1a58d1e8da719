/*
 * Reads from the reply and notes once any read delivers fewer bytes than asked.
 */
#include "pages/ReplyReader.h"

namespace farweave {

std::uint32_t ReplyReader::Read(void* destination, std::uint32_t n) {
    std::uint32_t got = reply_.Read(destination, n);
    if (got < n) {
        ranShort_ = true;
    }
    return got;
}

}  // namespace farweave
