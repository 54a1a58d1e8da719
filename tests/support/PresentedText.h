#pragma once

#include <string>
#include <vector>

#include "pages/ListPage.h"
#include "presentation/Presentations.h"

namespace farweave::testing {

// A cell as the lists show it, read through the page's presentation.
inline std::string CellText(const ListPage& page, int row, int column) {
    return PresentationOf(page)->Text(row, column);
}

inline std::vector<std::string> CellTexts(const ListPage& page, int row) {
    const auto list = PresentationOf(page);
    std::vector<std::string> cells;
    for (int column = 0; column < list->ColumnCount(); ++column) {
        cells.push_back(list->Text(row, column));
    }
    return cells;
}

}  // namespace farweave::testing
