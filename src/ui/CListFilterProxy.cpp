#include "ui/CListFilterProxy.h"

#include "ui/CListPageModel.h"

namespace farweave {

CListFilterProxy::CListFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
}

void CListFilterProxy::SetSource(CListPageModel& source) {
    source_ = &source;
    setSourceModel(&source);
    FollowPageSort();
}

void CListFilterProxy::SetFilter(RowFilter filter) {
    filter_ = std::move(filter);
    numbersCanMatch_ = ListPresentation::NumbersCanMatch(filter_);
    invalidateFilter();
}

void CListFilterProxy::SetRowPredicate(std::function<bool(int pageRow)> predicate) {
    predicate_ = std::move(predicate);
    invalidateFilter();
}

void CListFilterProxy::FollowPageSort() {
    if (source_ == nullptr) {
        return;
    }
    std::optional<ListPresentation::Sort> wanted = source_->PageSort();
    if (!wanted) {
        if (sortColumn() != -1) {
            sort(-1);
        }
        return;
    }
    const Qt::SortOrder order = wanted->ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (sortColumn() == wanted->column && sortOrder() == order) {
        return;
    }
    sort(wanted->column, order);
}

// The filter looks for what the cells show: with numbers in units or times in another form the
// page's own texts are not what the person reads.
bool CListFilterProxy::MatchesCell(int sourceRow, int column) const {
    if (column < source_->Page().ColumnCount() && !source_->FormatsCells()) {
        if (!numbersCanMatch_ && source_->Presentation().DigitsOnly(column)) {
            return false;
        }
        return filter_.Matches(source_->Presentation().Text(sourceRow, column));
    }
    if (const CListPageModel::ExtraColumn* extra = source_->ExtraColumnAt(column);
        extra != nullptr && extra->numbers && !numbersCanMatch_) {
        return false;
    }
    QByteArray text = source_->CellText(sourceRow, column).toUtf8();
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
    const int column = filter_.Column();
    if (column != RowFilter::kAllColumns) {
        return column < source_->columnCount() && MatchesCell(sourceRow, column);
    }
    for (int any = 0; any < source_->columnCount(); ++any) {
        if (MatchesCell(sourceRow, any)) {
            return true;
        }
    }
    return false;
}

bool CListFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (source_ == nullptr) {
        return left.row() < right.row();
    }
    return source_->Presentation().Compare(left.row(), right.row(), left.column()) < 0;
}

}  // namespace farweave
