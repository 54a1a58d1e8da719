#include "ui/CListFilterProxy.h"

#include "ui/CListPageModel.h"

namespace farweave {

CListFilterProxy::CListFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
}

void CListFilterProxy::SetSource(CListPageModel& source) {
    source_ = &source;
    setSourceModel(&source);
}

void CListFilterProxy::SetFilter(RowFilter filter) {
    filter_ = std::move(filter);
    invalidateFilter();
}

void CListFilterProxy::SetRowPredicate(std::function<bool(int pageRow)> predicate) {
    predicate_ = std::move(predicate);
    invalidateFilter();
}

// The filter looks for what the cells show: with numbers in units or times in another form the
// page's own texts are not what the person reads.
bool CListFilterProxy::MatchesModelCell(int sourceRow, int column) const {
    QByteArray text = source_->data(source_->index(sourceRow, column)).toString().toUtf8();
    return filter_.Matches(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

bool CListFilterProxy::Accepts(int pageRow) const {
    if (source_ == nullptr || pageRow < 0 || pageRow >= source_->rowCount()) {
        return false;
    }
    return filterAcceptsRow(pageRow, QModelIndex());
}

bool CListFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (source_ == nullptr || sourceParent.isValid() || sourceRow >= source_->Page().RowCount()) {
        return true;
    }
    if (predicate_ && !predicate_(sourceRow)) {
        return false;
    }
    if (!filter_.Active()) {
        return true;
    }
    const ListPage& page = source_->Page();
    const int pageColumns = page.ColumnCount();
    const int column = filter_.Column();
    if (column >= pageColumns || source_->FormatsCells()) {
        if (column != RowFilter::kAllColumns) {
            return MatchesModelCell(sourceRow, column);
        }
        for (int any = 0; any < source_->columnCount(); ++any) {
            if (MatchesModelCell(sourceRow, any)) {
                return true;
            }
        }
        return false;
    }
    // Unformatted, the page's own columns show the page's texts, read without a copy.
    if (filter_.MatchesRow(page, sourceRow)) {
        return true;
    }
    if (column == RowFilter::kAllColumns) {
        for (int extra = pageColumns; extra < source_->columnCount(); ++extra) {
            if (MatchesModelCell(sourceRow, extra)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace farweave
