#pragma once

#include <QTableView>

#include <vector>

#include "ui/CListPageModel.h"

namespace farweave {

// The report-style list of one tab page over its model adapter: full-row selection, single
// selection where the page asks for it, column widths from the page (-1 fits the cells, -2 the
// heading), and the selection kept in the page model both ways.
class CListPageView : public QTableView {
    Q_OBJECT

  public:
    CListPageView(CListPageModel& model, QWidget* parent = nullptr);

    CListPageModel& PageModel() { return model_; }
    ListPage& Page() { return model_.Page(); }

    // Sizes the columns from the widths the page holds now.
    void ApplyColumnWidths();
    // Tells the page the pixels each column has now.
    void ReportColumnWidths();
    // Shows the sort indicator on a column, or none for a column outside the list.
    void ShowSortIndicator(int column, bool ascending);

  signals:
    // A row was double-clicked while a row is selected.
    void rowDoubleClicked(int row);
    // A heading was clicked.
    void headingClicked(int column);

  private:
    void PushSelectionToPage();
    void PullSelectionFromPage();
    void FitAutoColumns();

    CListPageModel& model_;
    // Columns asked to fit their cells, until the user sizes them.
    std::vector<bool> fitToCells_;
    bool syncing_ = false;
    bool sizing_ = false;
    bool changing_ = false;
};

}  // namespace farweave
