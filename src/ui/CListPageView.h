#pragma once

#include <QPersistentModelIndex>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pages/RowFilter.h"
#include "ui/CListFilterProxy.h"
#include "ui/CListPageModel.h"

class QMenu;

namespace farweave {

// The report-style list of one tab page over its model adapter: full-row selection, single
// selection where the page asks for it, column widths from the page, and the selection kept in
// the page model both ways. A column asked to fit (-1: its cells, -2: its heading, and its
// cells as well) fits once, when the first rows come, and then keeps its width until the user
// drags it or double-clicks the edge of its heading; a last column of -2 fills the rest of the
// list, as the report list of the system does. Fitting measures the page's rows, never only
// those a filter lets through.
class CListPageView : public QTableView {
    Q_OBJECT

  public:
    CListPageView(CListPageModel& model, QWidget* parent = nullptr);
    ~CListPageView() override;

    CListPageModel& PageModel() { return model_; }
    const CListPageModel& PageModel() const { return model_; }
    ListPage& Page() { return model_.Page(); }
    const ListPage& Page() const { return model_.Page(); }

    // Sizes the columns from the widths the page holds now.
    void ApplyColumnWidths();
    // Tells the page the pixels each column has now.
    void ReportColumnWidths();
    // Shows the sort indicator on a column, or none for a column outside the list.
    void ShowSortIndicator(int column, bool ascending);
    // A row the page asks to show is scrolled to only while this says yes (default: always).
    void SetFollowRowShown(std::function<bool()> follow) { followRowShown_ = std::move(follow); }

    // Hides the rows the filter does not let through. The page keeps its rows and its sort; a
    // selected row the filter hides leaves the selection, so no command acts on a row the
    // person cannot see.
    void SetRowFilter(RowFilter filter);
    const RowFilter& Filter() const { return proxy_->Filter(); }
    // Hides the page rows the predicate refuses as well; empty shows them again.
    void SetRowPredicate(std::function<bool(int pageRow)> predicate);
    // The rows shown, and the page's rows in the order shown.
    int ShownRowCount() const;
    std::vector<int> ShownPageRows() const;
    // The view's index of a page row's cell; invalid for a row the filter hides.
    QModelIndex ViewIndex(int pageRow, int column = 0) const;
    // The page row of a view index or of the row shown at a height in the viewport; -1 for none.
    int PageRow(const QModelIndex& viewIndex) const;
    int PageRowAt(int y) const;

    // The model's extra columns (after the page's own) are shown or hidden from the heading's
    // context menu; bit i stands for the i-th extra column.
    std::uint32_t ExtraColumnsShown() const;
    void SetExtraColumnsShown(std::uint32_t shown);
    // The heading's context menu: a checkable item per extra column; null without any.
    std::unique_ptr<QMenu> MakeHeadingMenu();

    // The width the cells of a column need, measured over the page's rows whatever the filter
    // shows: the rows in view and the first ones of the list.
    int sizeHintForColumn(int column) const override;

  signals:
    // A row (of the page) was double-clicked while a row is selected.
    void rowDoubleClicked(int row);
    // The rows shown changed in number, or the filter changed.
    void shownRowsChanged();
    // The user showed or hid an extra column.
    void extraColumnsShownChanged(std::uint32_t shown);
    // A heading was clicked.
    void headingClicked(int column);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Fit { None, Cells, HeadingAndCells };

    // Filters again; the page's selection stays as it is.
    void Refilter(const std::function<void()>& change);
    void PushSelectionToPage();
    void PullSelectionFromPage();
    void DeselectHiddenRows();
    void KeepReadersPlace();
    void ReturnToReadersPlace();
    void FitAutoColumns();
    void KeepSortedHeadingWhole();

    // The sorted column, widened for its arrow beyond the width it has of its own.
    struct Widened {
        int column;
        int own;
        int shown;
    };

    CListPageModel& model_;
    // The page outlives the window; its model may go first when the window is taken down.
    ListPage& page_;
    CListFilterProxy* proxy_ = nullptr;
    std::optional<Widened> widened_;
    std::function<bool()> followRowShown_;
    // How each column fits, until the user sizes it.
    std::vector<Fit> fit_;
    // The rows in view, top first, while rows come or go.
    std::vector<QPersistentModelIndex> place_;
    bool userSizing_ = false;
    bool syncing_ = false;
    bool sizing_ = false;
    bool changing_ = false;
};

}  // namespace farweave
