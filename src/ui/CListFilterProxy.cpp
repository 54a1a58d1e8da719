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

// Columns the view adds after the page's own (the rates) have texts only in the model.
bool CListFilterProxy::MatchesModelCell(int sourceRow, int column) const {
    QString text = source_->data(source_->index(sourceRow, column)).toString();
    return filter_.Matches(std::string_view(text.toStdString()));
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
    if (column >= pageColumns) {
        return MatchesModelCell(sourceRow, column);
    }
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
