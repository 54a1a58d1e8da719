#pragma once

#include <QSortFilterProxyModel>

#include <functional>

#include "pages/RowFilter.h"

namespace farweave {

class CListPageModel;

// The rows of one list that its filter lets through, in the page's order: the page sorts
// itself, so this only hides rows and never reorders them.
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
    // Whether the filter lets a page row through, asked of the rows as the model holds them.
    bool Accepts(int pageRow) const;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    bool MatchesModelCell(int sourceRow, int column) const;

    CListPageModel* source_ = nullptr;
    RowFilter filter_;
    std::function<bool(int)> predicate_;
};

}  // namespace farweave
