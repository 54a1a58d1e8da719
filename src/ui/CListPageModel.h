#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <vector>

#include "pages/ListPage.h"
#include "pages/ListPageObserver.h"
#include "presentation/ListPresentation.h"
#include "ui/RowTints.h"
#include "ui/ValueFormat.h"

namespace farweave {

// The Qt face of one page model. It keeps no cells: data() asks the page's presentation for the
// cell asked for, so only what is shown (or filtered, or sorted) is ever formatted. A refresh
// arrives as the page reports it (rows changed in place, appended, removed), so the view keeps
// its selection, its scroll position and its sort; only the number of rows the view was last
// told of is kept, so every begin/end pair of Qt's change protocol counts the rows right.
class CListPageModel : public QAbstractTableModel, public ListPageObserver {
    Q_OBJECT

  public:
    // images: the small image of an image index; null icon for none.
    using ImageSource = std::function<QIcon(int image)>;

    // A column the window adds after the page's own: its text comes from the page's raw value
    // of the cell (the client list's rates), right-aligned like the page's numbers.
    struct ExtraColumn {
        QString heading;
        // Called for the cells shown, filtered or exported: a QString, as the view shows it.
        std::function<QString(const ListPage::CellValue&)> text;
        // The texts are numbers and nothing else, in the locale's form.
        bool numbers = false;
    };

    explicit CListPageModel(ListPage& page, ImageSource images = {}, QObject* parent = nullptr);
    ~CListPageModel() override;

    ListPage& Page() { return page_; }
    const ListPage& Page() const { return page_; }
    const ListPresentation& Presentation() const { return *presentation_; }
    // The text of a cell as shown, the page's own columns and the extra ones alike.
    QString CellText(int row, int column) const;
    // The order the page asks for: a column of this model and its direction; none: page order.
    std::optional<ListPresentation::Sort> PageSort() const { return presentation_->PageSort(); }
    void SetExtraColumns(std::vector<ExtraColumn> columns);
    // How numbers and times show; the default shows the page's own texts.
    void SetValueFormat(const ValueFormat::Options& options);
    const ValueFormat::Options& Format() const { return format_; }
    // True while some cells may show other texts than the page's own.
    bool FormatsCells() const { return !(format_ == ValueFormat::Options{}); }
    // Rows tinted by their state (Qt::BackgroundRole); empty: none.
    void SetRowTints(RowTints::Source tints);
    // The extra column at a model column; null for the page's own columns.
    const ExtraColumn* ExtraColumnAt(int column) const;

    // Without the virtual calls of the base's checks: a sort asks for millions of indexes.
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // ListPageObserver
    void ColumnsChanged() override;
    void RowsReset() override;
    void RowsAboutToBeInserted(int first, int count) override;
    void RowsAboutToBeRemoved(int first, int count) override;
    void RowsInserted(int first, int count) override;
    void RowsRemoved(int first, int count) override;
    void RowChanged(int row) override;
    void RowsChanged(int first, int count) override;
    void SortChanged() override;
    void SelectionChanged() override;
    void RowShown(int row) override;

  signals:
    // The page's selected or focused rows changed.
    void pageSelectionChanged();
    // The page asks for a row to be scrolled into view.
    void rowShown(int row);
    // Rows came, went or changed.
    void rowsChanged();
    // The page asks for another order (or its rows were replaced whole).
    void pageSortChanged();

  private:
    int AllColumns() const;
    int PageRows() const;

    ListPage& page_;
    std::unique_ptr<ListPresentation> presentation_;
    ImageSource images_;
    std::vector<ExtraColumn> extra_;
    RowTints::Source tints_;
    ValueFormat::Options format_;
    int columns_ = 0;
    int rows_ = 0;  // as the view was last told
    // A begin of Qt's protocol sent while the page still held the rows as they were.
    bool inserting_ = false;
    bool removing_ = false;
};

}  // namespace farweave
