/*
 * Allows a target when its text matches any of the given shell-style patterns, ignoring case; with
 * no patterns, nothing is allowed.
 */
#include "exporter/TargetAllowList.h"

#include <fnmatch.h>

#include <utility>

namespace farweave {

TargetAllowList::TargetAllowList(std::vector<std::string> patterns)
    : patterns_(std::move(patterns)) {}

bool TargetAllowList::Allows(const TargetName& target) const {
    const std::string text = target.Text();
    for (const std::string& pattern : patterns_) {
        if (::fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace farweave
