#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pages/ListPage.h"
#include "pages/ListPageObserver.h"
#include "ui/RowTints.h"
#include "ui/ValueFormat.h"

namespace farweave {

// The Qt face of one page model. It keeps value copies of the rows the view was last told of,
// so every begin/end pair of Qt's change protocol sees the rows as they were before and after;
// the page stays the single source of truth and reports each change through ListPageObserver.
class CListPageModel : public QAbstractTableModel, public ListPageObserver {
    Q_OBJECT

  public:
    // images: the small image of an image index; null icon for none.
    using ImageSource = std::function<QIcon(int image)>;

    // A column the window adds after the page's own: its text comes from the page's raw value
    // of the cell (the client list's rates), right-aligned like the page's numbers.
    struct ExtraColumn {
        QString heading;
        // Called for every row at every refresh: a QString, as the view shows it.
        std::function<QString(const ListPage::CellValue&)> text;
    };

    explicit CListPageModel(ListPage& page, ImageSource images = {}, QObject* parent = nullptr);
    ~CListPageModel() override;

    ListPage& Page() { return page_; }
    const ListPage& Page() const { return page_; }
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

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // ListPageObserver
    void ColumnsChanged() override;
    void RowsReset() override;
    void RowsInserted(int first, int count) override;
    void RowsRemoved(int first, int count) override;
    void RowChanged(int row) override;
    void SelectionChanged() override;
    void RowShown(int row) override;

  signals:
    // The page's selected or focused rows changed.
    void pageSelectionChanged();
    // The page asks for a row to be scrolled into view.
    void rowShown(int row);
    // Rows came, went or changed.
    void rowsChanged();

  private:
    struct RowCopy {
        std::vector<QString> cells;
        int image = ListPage::kNoImage;
        RowTints::Tint tint = RowTints::kNone;
    };

    RowCopy CopyRow(int row) const;
    int AllColumns() const;

    ListPage& page_;
    ImageSource images_;
    std::vector<ExtraColumn> extra_;
    RowTints::Source tints_;
    ValueFormat::Options format_;
    int columns_ = 0;
    std::deque<RowCopy> rows_;  // rows leave one end and join the other in a flood
};

}  // namespace farweave
