/*
 * Rewrites a table text's %s directives to %ls so they take the wide arguments FormatText passes,
 * leaving %% and other conversions alone.
 */
#include "values/TextFormat.h"

namespace farweave::detail {

std::wstring WidenTextDirectives(const WideString& format) {
    std::wstring out = format.ToWide();
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] != L'%') {
            continue;
        }
        std::size_t j = i + 1;
        if (out[j] == L'%') {
            i = j;
            continue;
        }
        // Skip flags, width and precision to the conversion letter.
        while (j < out.size() &&
               std::wstring_view(L"-+ #0123456789.").find(out[j]) != std::wstring_view::npos) {
            ++j;
        }
        // E.g. "%-5s" becomes "%-5ls", while "%5d" and an existing "%ls" stay, since d and l stop
        // the scan without being s.
        if (j < out.size() && out[j] == L's') {
            out.insert(j, 1, L'l');
            ++j;
        }
        i = j;
    }
    return out;
}

}  // namespace farweave::detail
