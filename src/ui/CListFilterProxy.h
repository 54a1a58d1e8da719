#pragma once

#include <QSortFilterProxyModel>

#include <cstdint>
#include <functional>
#include <vector>

#include "pages/RowFilter.h"
#include "presentation/ListPresentation.h"

namespace farweave {

class CListPageModel;

// The rows of one list that its filter lets through, in the order the page asks for (its
// sort state, compared on the raw values), or in page order for a page that asks for none.
class CListFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit CListFilterProxy(QObject* parent = nullptr);

    // Set once, after the view has connected what must run before the proxy reacts.
    void SetSource(CListPageModel& source);
    void SetFilter(RowFilter filter);
    const RowFilter& Filter() const { return filter_; }
    // A further test of a page row (the debug list's quick level toggles); empty: none.
    void SetRowPredicate(std::function<bool(int pageRow)> predicate);
    // Whether the filter lets a page row through.
    bool Accepts(int pageRow) const;
    // Sorts as the page asks now.
    void FollowPageSort();

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    // What the filter made of a page row; unknown until asked after the row last changed.
    enum Found : std::int8_t { kUnknown = -1, kNotFound = 0, kFound = 1 };

    bool MatchesCell(int sourceRow, int column) const;
    bool MatchesRow(int sourceRow) const;
    void Forget(int first, int last);
    // Whether every row the narrower filter finds the wider one finds as well.
    static bool Contains(const RowFilter& wider, const RowFilter& narrower);
    void SortAnew(const ListPresentation::Sort& wanted, const std::function<void()>& change);

    CListPageModel* source_ = nullptr;
    mutable std::vector<Found> found_;
    // While the proxy sorts anew: each page row's place in the order asked for.
    std::vector<int> places_;
    bool placesDescending_ = false;
    RowFilter filter_;
    std::function<bool(int)> predicate_;
    bool numbersCanMatch_ = true;
};

}  // namespace farweave
