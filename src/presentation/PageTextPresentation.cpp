/*
 * Presents a page that keeps its own cell texts: texts, values and headings are read straight from
 * the page. The column table is a cache, rebuilt from the page's columns whenever their count
 * differs from the cached one.
 */
#include "presentation/PageTextPresentation.h"

namespace farweave {

PageTextPresentation::PageTextPresentation(const ListPage& page)
    : ListPresentation(page.Texts()), page_(page) {}

std::span<const ListPresentation::Column> PageTextPresentation::Columns() const {
    if (static_cast<int>(columns_.size()) != page_.ColumnCount()) {
        columns_.clear();
        for (int column = 0; column < page_.ColumnCount(); ++column) {
            // Heading id 0 is never loaded, because Heading is overridden to read the page's
            // heading.
            columns_.push_back({0, page_.ColumnAt(column)->alignment});
        }
    }
    return columns_;
}

WideString PageTextPresentation::Heading(int column) const {
    const ListPage::Column* info = page_.ColumnAt(column);
    return info != nullptr ? info->heading : WideString();
}

}  // namespace farweave
