/*
 * Shows a page through a CListFilterProxy over its CListPageModel in a table, and keeps page and
 * view in step both ways. Selection and focus made in the view go into the page, and the page's
 * selection, focus, scroll and sort requests come back. changing_ is set from each model change's
 * announcement until it ends, and syncing_ stops a push and a pull from feeding each other. Column
 * widths start from the page's: fixed pixels, fit to cells or fit to heading plus cells. Fits
 * happen once rows exist, every width is reported back to the page, and sizing_ marks the view's
 * own resizes so sectionResized ignores them.
 */
#include "ui/CListPageView.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include "ui/CListCellDelegate.h"

namespace farweave {

namespace {

// The widest, in pixels, that a column's cells may make a fitted column.
constexpr int kMaxFitWidth = 320;
// Fitting a column measures the text of its cells on the UI thread: the rows in view and this
// many more, never all ten thousand of a long list.
constexpr int kFitRows = 100;

}  // namespace

CListPageView::CListPageView(CListPageModel& model, QWidget* parent)
    : QTableView(parent), model_(model), page_(model.Page()) {
    // While the rows change, the view's selection still counts the old rows: nothing of it
    // goes into the page, which already holds the new state and is copied back afterwards.
    // The first is connected before the selection model exists, so it runs before that
    // reacts; the second after, so the view has taken the change when it runs.
    auto changing = [this] {
        changing_ = true;
        KeepReadersPlace();
    };
    connect(&model_, &CListPageModel::modelAboutToBeReset, this, changing);
    connect(&model_, &CListPageModel::rowsAboutToBeInserted, this, changing);
    connect(&model_, &CListPageModel::rowsAboutToBeRemoved, this, changing);
    proxy_ = new CListFilterProxy(this);
    proxy_->SetSource(model_);
    setModel(proxy_);
    setItemDelegate(new CListCellDelegate(this));
    auto changed = [this] {
        changing_ = false;
        ReturnToReadersPlace();
        DeselectHiddenRows();
        PullSelectionFromPage();
        FitAutoColumns();
    };
    // The scroll position is restored first, then rows the filter hides leave the page's selection
    // before it is copied into the view, and the columns still awaiting a fit are fitted last.
    connect(&model_, &CListPageModel::modelReset, this, changed);
    connect(&model_, &CListPageModel::rowsInserted, this, changed);
    connect(&model_, &CListPageModel::rowsRemoved, this, changed);
    // Each change in the rows shown is forwarded, layoutChanged included, which a re-sort emits.
    connect(proxy_, &QAbstractItemModel::modelReset, this, &CListPageView::shownRowsChanged);
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, &CListPageView::shownRowsChanged);
    connect(proxy_, &QAbstractItemModel::rowsRemoved, this, &CListPageView::shownRowsChanged);
    connect(proxy_, &QAbstractItemModel::layoutChanged, this, &CListPageView::shownRowsChanged);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(Page().SingleSelection() ? QAbstractItemView::SingleSelection
                                              : QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    // The height is the font's height, at least 16 for the icon, plus 4. Example: a 13-pixel font
    // gives 20 and an 18-pixel font gives 22.
    int rowHeight = qMax(fontMetrics().height(), 16) + 4;
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = horizontalHeader();
    // Which header's precision bounds a column's fit has varied between releases: both.
    header->setResizeContentsPrecision(kFitRows);
    verticalHeader()->setResizeContentsPrecision(kFitRows);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(10);

    connect(header, &QHeaderView::sectionClicked, this, &CListPageView::headingClicked);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& at) {
        if (std::unique_ptr<QMenu> menu = MakeHeadingMenu()) {
            menu->exec(horizontalHeader()->viewport()->mapToGlobal(at));
        }
    });
    // The filter tells a drag or double-click on a heading edge apart from the view's own resizes.
    header->viewport()->installEventFilter(this);
    // A resize by the user drops any widening of that column, so the user's width is what gets
    // reported. Its fit is dropped for good, and a stretched last column stops stretching. Every
    // resize not made by the view reaches the page.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (sizing_) {
            return;
        }
        if (userSizing_ && widened_ && widened_->column == column) {
            widened_.reset();
        }
        if (userSizing_ && column >= 0 && column < static_cast<int>(fit_.size())) {
            // Sized by the user: the width is pixels from now on.
            fit_[static_cast<std::size_t>(column)] = Fit::None;
            if (column == model_.columnCount() - 1) {
                horizontalHeader()->setStretchLastSection(false);
            }
        }
        Page().SetColumnWidth(column, size);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { PushSelectionToPage(); });
    // The page's focus follows the view's current row, except while syncing or while the model
    // changes.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                int row = PageRow(current);
                if (!syncing_ && !changing_ && row >= 0) {
                    syncing_ = true;
                    Page().SetFocusedRow(row);
                    syncing_ = false;
                }
            });
    connect(&model_, &CListPageModel::pageSelectionChanged, this,
            [this] { PullSelectionFromPage(); });
    connect(&model_, &CListPageModel::pageSortChanged, proxy_, &CListFilterProxy::FollowPageSort);
    // A row whose cells changed may no longer pass the filter.
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this] { DeselectHiddenRows(); });
    // The page asks the proxy whether a row is shown.
    Page().SetRowVisibility([this](int row) { return proxy_->Accepts(row); });
    // followRowShown_ can refuse the scroll. A row the filter hides has no view index and is not
    // scrolled to.
    connect(&model_, &CListPageModel::rowShown, this, [this](int row) {
        if (followRowShown_ && !followRowShown_()) {
            return;
        }
        QModelIndex index = ViewIndex(row);
        if (index.isValid()) {
            scrollTo(index, QAbstractItemView::EnsureVisible);
        }
    });
    // A double-click is passed on only when it hits a row and Page().SelectedRow() tests true.
    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        int row = PageRow(index);
        if (row >= 0 && Page().SelectedRow()) {
            emit rowDoubleClicked(row);
        }
    });
    ApplyColumnWidths();
}

CListPageView::~CListPageView() {
    // The visibility function captures this view, so it is cleared before the view goes away.
    page_.SetRowVisibility({});
}

// kWidthToContents fits the cells and kWidthToHeading fits heading and cells; a positive width is
// pixels, and any other value leaves the header's width. A left-aligned last column fit to its
// heading also stretches into the remaining room.
void CListPageView::ApplyColumnWidths() {
    QHeaderView* header = horizontalHeader();
    int columns = model_.columnCount();
    fit_.assign(static_cast<std::size_t>(columns), Fit::None);
    sizing_ = true;
    header->setStretchLastSection(false);
    for (int column = 0; column < columns; ++column) {
        int width = Page().ColumnWidth(column);
        if (width == ListPage::kWidthToContents) {
            fit_[static_cast<std::size_t>(column)] = Fit::Cells;
        } else if (width == ListPage::kWidthToHeading) {
            fit_[static_cast<std::size_t>(column)] = Fit::HeadingAndCells;
            // A text column may fill the rest; a number stays by its heading, near its row.
            const ListPage::Column* info = Page().ColumnAt(column);
            if (column == columns - 1 && info != nullptr &&
                info->alignment == ListPage::Alignment::Left) {
                header->setStretchLastSection(true);
            }
        } else if (width > 0) {
            header->resizeSection(column, width);
        }
    }
    sizing_ = false;
    FitAutoColumns();
    KeepSortedHeadingWhole();
    ReportColumnWidths();
}

// Example: with a heading of 80 and cells measuring 450, both fits give 320. Without rows the cell
// width is -1, so both give 80, and the fit stays pending until rows arrive.
void CListPageView::FitAutoColumns() {
    QHeaderView* header = horizontalHeader();
    bool any = false;
    const bool rows = model_.rowCount() > 0;
    sizing_ = true;
    for (std::size_t index = 0; index < fit_.size(); ++index) {
        if (fit_[index] == Fit::None) {
            continue;
        }
        int column = static_cast<int>(index);
        int heading = header->sectionSizeHint(column);
        // One long cell must not push every other column out of sight.
        int cells = rows ? qMin(sizeHintForColumn(column), kMaxFitWidth) : -1;
        if (fit_[index] == Fit::Cells) {
            // Without rows the heading is all there is to fit.
            header->resizeSection(column, cells > 0 ? cells : heading);
        } else {
            header->resizeSection(column, qMax(heading, cells));
        }
        if (rows) {
            // Fitted to the first data: later rows, refreshes and filters leave it as it is.
            fit_[index] = Fit::None;
        }
        any = true;
    }
    sizing_ = false;
    if (any) {
        ReportColumnWidths();
    }
}

// Measures the first 100 page rows, then up to 100 rows in view that lie past those. Example: with
// 10000 rows and 30 in view from row 5000, 130 rows are measured. -1 means there are no rows to
// measure.
int CListPageView::sizeHintForColumn(int column) const {
    if (column < 0 || column >= model_.columnCount() || model_.rowCount() == 0) {
        return -1;
    }
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QAbstractItemDelegate* delegate = itemDelegate();
    int hint = 0;
    auto measure = [&](int row) {
        QModelIndex index = model_.index(row, column);
        hint = qMax(hint, delegate->sizeHint(option, index).width());
    };
    const int first = qMin(model_.rowCount(), kFitRows);
    for (int row = 0; row < first; ++row) {
        measure(row);
    }
    for (int y = 0, shown = 0; y < viewport()->height() && shown < kFitRows; ++shown) {
        int row = PageRowAt(y);
        if (row < 0) {
            break;
        }
        if (row >= first) {
            measure(row);
        }
        // Each step adds the height of the row at y, at least 1, so a zero height cannot stall the
        // loop.
        y += qMax(1, rowHeight(rowAt(y)));
    }
    return hint;
}

// Every resize between a press or double-click on the header and the release counts as the user's.
bool CListPageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport()) {
        // A double-click on a heading's edge fits the column: sized by the user as well.
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            userSizing_ = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            userSizing_ = false;
        }
    }
    return QTableView::eventFilter(watched, event);
}

// A column still at its widened size reports the width it had before the widening. Only widths
// that differ from the page's are written.
void CListPageView::ReportColumnWidths() {
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < model_.columnCount(); ++column) {
        int size = header->sectionSize(column);
        if (widened_ && widened_->column == column && widened_->shown == size) {
            size = widened_->own;
        }
        if (Page().ColumnWidth(column) != size) {
            Page().SetColumnWidth(column, size);
        }
    }
}

// A column out of range hides the arrow.
void CListPageView::ShowSortIndicator(int column, bool ascending) {
    QHeaderView* header = horizontalHeader();
    if (column < 0 || column >= model_.columnCount()) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    KeepSortedHeadingWhole();
}

// The arrow takes room from the heading: the sorted column is never shown narrower than both.
// The width widened for it is the view's, not the person's: the page keeps the width it had.
void CListPageView::KeepSortedHeadingWhole() {
    QHeaderView* header = horizontalHeader();
    int column = header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1;
    if (widened_ && widened_->column != column) {
        // The arrow moved on: the column goes back to its own width unless it was sized since.
        if (header->sectionSize(widened_->column) == widened_->shown) {
            sizing_ = true;
            header->resizeSection(widened_->column, widened_->own);
            sizing_ = false;
        }
        widened_.reset();
    }
    if (column < 0 || column >= model_.columnCount()) {
        return;
    }
    int needed = header->sectionSizeHint(column);
    int size = header->sectionSize(column);
    if (size < needed) {
        // The width from before the first widening is kept across later ones. Example: own 60,
        // widened to 80 and then to 90, still gives 60.
        widened_ = Widened{column, widened_ ? widened_->own : size, needed};
        sizing_ = true;
        header->resizeSection(column, needed);
        sizing_ = false;
    }
}

// A selection made with the mouse or the keyboard goes into the page model.
void CListPageView::PushSelectionToPage() {
    // While the view's row count differs from the page's, a change is under way and the view's
    // selection indexes old rows.
    if (syncing_ || changing_ || model_.rowCount() != Page().RowCount()) {
        return;
    }
    syncing_ = true;
    ListPage& page = Page();
    QModelIndexList selected = selectionModel()->selectedRows();
    // wanted holds, for each page row, whether the view selects it. Only rows whose state differs
    // are changed, deselections before selections.
    std::vector<bool> wanted(static_cast<std::size_t>(page.RowCount()), false);
    for (const QModelIndex& index : selected) {
        int row = PageRow(index);
        if (row >= 0 && row < page.RowCount()) {
            wanted[static_cast<std::size_t>(row)] = true;
        }
    }
    for (int row = 0; row < page.RowCount(); ++row) {
        if (page.IsRowSelected(row) && !wanted[static_cast<std::size_t>(row)]) {
            page.SetRowSelected(row, false);
        }
    }
    for (int row = 0; row < page.RowCount(); ++row) {
        if (wanted[static_cast<std::size_t>(row)] && !page.IsRowSelected(row)) {
            page.SetRowSelected(row, true);
        }
    }
    syncing_ = false;
}

// The page model selected rows itself (a refresh, a find): the view shows the same.
void CListPageView::PullSelectionFromPage() {
    if (syncing_ || changing_) {
        return;
    }
    syncing_ = true;
    ListPage& page = Page();
    QItemSelection selection;
    int columns = model_.columnCount();
    // Rows the filter hides have no view index and are left out of the view's selection.
    for (int row = 0; page.SelectedCount() > 0 && row < model_.rowCount() && row < page.RowCount();
         ++row) {
        if (page.IsRowSelected(row) && columns > 0) {
            QModelIndex first = ViewIndex(row);
            if (first.isValid()) {
                selection.select(first, ViewIndex(row, columns - 1));
            }
        }
    }
    // ClearAndSelect replaces the whole selection. NoUpdate moves the current row without touching
    // the selection.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    std::optional<int> focused = page.FocusedRow();
    if (focused && *focused < model_.rowCount()) {
        QModelIndex current = ViewIndex(*focused);
        if (current.isValid()) {
            selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        }
    }
    syncing_ = false;
}

// Clients come and go above the rows in view of a sorted list: the rows read stay where they
// were instead of the list sliding under the reader. At the top the reader watches the top.
void CListPageView::KeepReadersPlace() {
    // Places are kept only once per change, for a sorted page scrolled away from the top. Each row
    // in view is held as a persistent index of the page model, so it survives inserts and
    // removals.
    if (!place_.empty() || !model_.PageSort() || verticalScrollBar()->value() == 0) {
        return;
    }
    for (int y = 0; y < viewport()->height(); y += qMax(1, rowHeight(rowAt(y)))) {
        const int row = PageRowAt(y);
        if (row < 0) {
            break;
        }
        place_.emplace_back(model_.index(row, 0));
    }
}

void CListPageView::ReturnToReadersPlace() {
    // The first kept row that still exists and is shown goes to the top. The delayed layout runs
    // first, so scrollTo places it against the new rows.
    std::vector<QPersistentModelIndex> place = std::exchange(place_, {});
    for (const QPersistentModelIndex& kept : place) {
        const QModelIndex shown = kept.isValid() ? ViewIndex(kept.row()) : QModelIndex();
        if (shown.isValid()) {
            executeDelayedItemsLayout();
            scrollTo(shown, QAbstractItemView::PositionAtTop);
            return;
        }
    }
}

void CListPageView::DeselectHiddenRows() {
    // Skipped mid-change, since the page's rows and the view's may still differ.
    if (changing_ || model_.rowCount() != Page().RowCount()) {
        return;
    }
    ListPage& page = Page();
    for (int row = 0; page.SelectedCount() > 0 && row < page.RowCount(); ++row) {
        if (page.IsRowSelected(row) && !proxy_->Accepts(row)) {
            page.SetRowSelected(row, false);
        }
    }
}

// Bit 0 stands for the first extra column, and at most 32 extras are counted. Example: with 5 page
// columns, extras 5 and 6, and 6 hidden, the mask is 1.
std::uint32_t CListPageView::ExtraColumnsShown() const {
    std::uint32_t shown = 0;
    const int first = Page().ColumnCount();
    for (int column = first; column < model_.columnCount() && column - first < 32; ++column) {
        if (!horizontalHeader()->isSectionHidden(column)) {
            shown |= std::uint32_t{1} << (column - first);
        }
    }
    return shown;
}

// A clear bit hides its column.
void CListPageView::SetExtraColumnsShown(std::uint32_t shown) {
    const int first = Page().ColumnCount();
    for (int column = first; column < model_.columnCount() && column - first < 32; ++column) {
        horizontalHeader()->setSectionHidden(column,
                                             (shown & (std::uint32_t{1} << (column - first))) == 0);
    }
}

// Gives null when there are no extra columns. Each toggle emits the new mask.
std::unique_ptr<QMenu> CListPageView::MakeHeadingMenu() {
    const int first = Page().ColumnCount();
    if (model_.columnCount() <= first) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(this);
    for (int column = first; column < model_.columnCount() && column - first < 32; ++column) {
        QAction* item = menu->addAction(model_.headerData(column, Qt::Horizontal).toString());
        item->setCheckable(true);
        item->setChecked(!horizontalHeader()->isSectionHidden(column));
        connect(item, &QAction::toggled, this, [this, column](bool on) {
            horizontalHeader()->setSectionHidden(column, !on);
            emit extraColumnsShownChanged(ExtraColumnsShown());
        });
    }
    return menu;
}

// changing_ keeps the proxy's row changes during the refilter from reaching the page's selection.
// Afterwards, hidden rows leave the page's selection and the view shows what remains.
void CListPageView::Refilter(const std::function<void()>& change) {
    // Rows the filter hides leave the view's selection, not the page's.
    changing_ = true;
    change();
    changing_ = false;
    DeselectHiddenRows();
    PullSelectionFromPage();
    emit shownRowsChanged();
}

void CListPageView::SetRowFilter(RowFilter filter) {
    Refilter([&] { proxy_->SetFilter(std::move(filter)); });
}

void CListPageView::SetRowPredicate(std::function<bool(int pageRow)> predicate) {
    Refilter([&] { proxy_->SetRowPredicate(std::move(predicate)); });
}

int CListPageView::ShownRowCount() const {
    return proxy_->rowCount();
}

// Page rows in the order the view shows them.
std::vector<int> CListPageView::ShownPageRows() const {
    std::vector<int> rows;
    int count = proxy_->rowCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        rows.push_back(proxy_->mapToSource(proxy_->index(row, 0)).row());
    }
    return rows;
}

// Gives an invalid index for a row out of range or one the filter hides.
QModelIndex CListPageView::ViewIndex(int pageRow, int column) const {
    if (pageRow < 0 || pageRow >= model_.rowCount()) {
        return {};
    }
    return proxy_->mapFromSource(model_.index(pageRow, column));
}

// Gives -1 for an invalid index or one from a model other than the proxy.
int CListPageView::PageRow(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid() || viewIndex.model() != proxy_) {
        return -1;
    }
    return proxy_->mapToSource(viewIndex).row();
}

// Gives -1 below the last row.
int CListPageView::PageRowAt(int y) const {
    int row = rowAt(y);
    return row < 0 ? -1 : PageRow(proxy_->index(row, 0));
}

}  // namespace farweave
