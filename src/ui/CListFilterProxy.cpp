#include "ui/CListFilterProxy.h"

#include <algorithm>

#include "ui/CListPageModel.h"

namespace farweave {

CListFilterProxy::CListFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
}

void CListFilterProxy::SetSource(CListPageModel& source) {
    source_ = &source;
    // Connected before the proxy connects itself, so a changed row is forgotten before the
    // proxy asks whether it passes.
    connect(&source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                if (first >= 0 && static_cast<std::size_t>(first) <= found_.size()) {
                    found_.insert(found_.begin() + first,
                                  static_cast<std::size_t>(last - first + 1), kUnknown);
                } else {
                    Forget(0, source_->rowCount() - 1);
                }
            });
    connect(&source, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                if (first >= 0 && first <= last && static_cast<std::size_t>(last) < found_.size()) {
                    found_.erase(found_.begin() + first, found_.begin() + last + 1);
                } else {
                    Forget(0, source_->rowCount() - 1);
                }
            });
    connect(&source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                Forget(topLeft.row(), bottomRight.row());
            });
    auto all = [this] { found_.assign(static_cast<std::size_t>(source_->rowCount()), kUnknown); };
    connect(&source, &QAbstractItemModel::modelReset, this, all);
    connect(&source, &QAbstractItemModel::layoutChanged, this, all);
    found_.assign(static_cast<std::size_t>(source.rowCount()), kUnknown);
    setSourceModel(&source);
    FollowPageSort();
}

void CListFilterProxy::Forget(int first, int last) {
    if (source_ != nullptr && found_.size() != static_cast<std::size_t>(source_->rowCount())) {
        found_.assign(static_cast<std::size_t>(source_->rowCount()), kUnknown);
        return;
    }
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(found_.size()) - 1);
    if (first <= last) {
        std::fill(found_.begin() + first, found_.begin() + last + 1, kUnknown);
    }
}

bool CListFilterProxy::Contains(const RowFilter& wider, const RowFilter& narrower) {
    return wider.Active() && narrower.Active() && !wider.IsRegularExpression() &&
           !narrower.IsRegularExpression() && wider.Column() == narrower.Column() &&
           narrower.Text().find(wider.Text()) != std::string::npos;
}

void CListFilterProxy::SetFilter(RowFilter filter) {
    // A longer text finds no row the shorter one did not, and a shorter one every row the
    // longer one found: a letter typed or erased looks again only at the other rows.
    if (Contains(filter_, filter)) {
        std::replace(found_.begin(), found_.end(), kFound, kUnknown);
    } else if (Contains(filter, filter_)) {
        std::replace(found_.begin(), found_.end(), kNotFound, kUnknown);
    } else {
        std::fill(found_.begin(), found_.end(), kUnknown);
    }
    filter_ = std::move(filter);
    numbersCanMatch_ = ListPresentation::NumbersCanMatch(filter_);
    // One new layout: filtering row by row reports every run of rows that comes or goes, and
    // on a long list those are thousands.
    if (std::optional<ListPresentation::Sort> wanted =
            source_ != nullptr ? source_->PageSort() : std::nullopt;
        wanted && wanted->column == sortColumn()) {
        SortAnew(*wanted, [this] { invalidate(); });
    } else {
        invalidate();
    }
}

void CListFilterProxy::SetRowPredicate(std::function<bool(int pageRow)> predicate) {
    predicate_ = std::move(predicate);
    invalidateFilter();
}

// The order is made once from raw keys; the proxy then places rows by their place in it. Rows
// of equal keys stay in page order either way, as everywhere else the rows are listed.
void CListFilterProxy::SortAnew(const ListPresentation::Sort& wanted,
                                const std::function<void()>& change) {
    const ListPresentation& list = source_->Presentation();
    std::vector<int> rows = list.RowsSortedBy(wanted.column);
    if (!wanted.ascending) {
        std::reverse(rows.begin(), rows.end());
        for (std::size_t first = 0; first < rows.size();) {
            std::size_t end = first + 1;
            while (end < rows.size() && list.Compare(rows[first], rows[end], wanted.column) == 0) {
                ++end;
            }
            std::reverse(rows.begin() + static_cast<std::ptrdiff_t>(first),
                         rows.begin() + static_cast<std::ptrdiff_t>(end));
            first = end;
        }
    }
    places_.assign(rows.size(), 0);
    for (std::size_t place = 0; place < rows.size(); ++place) {
        places_[static_cast<std::size_t>(rows[place])] = static_cast<int>(place);
    }
    placesDescending_ = !wanted.ascending;
    change();
    rowCount();  // the proxy maps its rows when first asked: now, while the places hold
    places_.clear();
    places_.shrink_to_fit();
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
    SortAnew(*wanted, [&] { sort(wanted->column, order); });
}

// The filter looks for what the cells show: with numbers in units or times in another form the
// page's own texts are not what the person reads.
bool CListFilterProxy::MatchesCell(int sourceRow, int column) const {
    if (column < source_->Page().ColumnCount() && !source_->FormatsCells()) {
        if (!numbersCanMatch_ && source_->Presentation().DigitsOnly(column)) {
            return false;
        }
        return source_->Presentation().CellMatches(filter_, sourceRow, column);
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
    if (static_cast<std::size_t>(sourceRow) >= found_.size()) {
        return MatchesRow(sourceRow);
    }
    Found& found = found_[static_cast<std::size_t>(sourceRow)];
    if (found == kUnknown) {
        found = MatchesRow(sourceRow) ? kFound : kNotFound;
    }
    return found == kFound;
}

bool CListFilterProxy::MatchesRow(int sourceRow) const {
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
    const std::size_t a = static_cast<std::size_t>(left.row());
    const std::size_t b = static_cast<std::size_t>(right.row());
    if (a < places_.size() && b < places_.size()) {
        return placesDescending_ ? places_[a] > places_[b] : places_[a] < places_[b];
    }
    return source_->Presentation().Compare(left.row(), right.row(), left.column()) < 0;
}

}  // namespace farweave
