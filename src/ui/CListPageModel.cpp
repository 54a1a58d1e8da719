/*
 * Adapts one ListPage to Qt's table model. It registers itself as the page's observer on
 * construction and unregisters on destruction, and turns the page's change reports into Qt's
 * begin/end signals. Cells are fetched on demand through the presentation, with extra columns,
 * value formats, row tints and images laid over them. rows_ and columns_ hold the counts last
 * announced to the view, and PageRows clamps reads to what the page still holds. A change the page
 * announces before making it is paired with its completion through inserting_ and removing_; a
 * report that doesn't fit the counts falls back to a full reset.
 */
#include "ui/CListPageModel.h"

#include <QGuiApplication>

#include <algorithm>
#include <utility>

#include "presentation/Presentations.h"

namespace farweave {

// The counts start from the page as it is now, so the page's first report is checked against them.
CListPageModel::CListPageModel(ListPage& page, ImageSource images, QObject* parent)
    : QAbstractTableModel(parent),
      page_(page),
      presentation_(PresentationOf(page)),
      images_(std::move(images)) {
    columns_ = AllColumns();
    rows_ = page_.RowCount();
    page_.SetObserver(this);
}

CListPageModel::~CListPageModel() {
    page_.SetObserver(nullptr);
}

// The column count changes, so only a full reset keeps the view's header in step; the rows are
// reread in the same reset.
void CListPageModel::SetExtraColumns(std::vector<ExtraColumn> columns) {
    beginResetModel();
    extra_ = std::move(columns);
    columns_ = AllColumns();
    rows_ = page_.RowCount();
    endResetModel();
}

// Equal options return early and skip repainting every cell; otherwise rowsChanged follows too,
// since any shown text may differ now.
void CListPageModel::SetValueFormat(const ValueFormat::Options& options) {
    if (options == format_) {
        return;
    }
    format_ = options;
    // With no rows or no columns, index(rows_ - 1, ...) would be invalid, so nothing is emitted.
    if (rows_ > 0 && columns_ > 0) {
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::DisplayRole});
    }
    emit rowsChanged();
}

// Only backgrounds change, so no rowsChanged: texts, and with them the filter's results, stay the
// same.
void CListPageModel::SetRowTints(RowTints::Source tints) {
    tints_ = std::move(tints);
    if (rows_ > 0 && columns_ > 0) {
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::BackgroundRole});
    }
}

// Example: with 5 page columns and 2 extras, column 6 gives extra 1, and column 7 gives 2, which
// is not below 2, so null. A column below 5 is rejected by the first test.
const CListPageModel::ExtraColumn* CListPageModel::ExtraColumnAt(int column) const {
    std::size_t extra = static_cast<std::size_t>(column - page_.ColumnCount());
    return column >= page_.ColumnCount() && extra < extra_.size() ? &extra_[extra] : nullptr;
}

// Example: 5 own columns and 2 extras give 7; 0 own columns give 0 even with extras set.
int CListPageModel::AllColumns() const {
    // The extra columns follow the page's; a page without its columns yet has none.
    int own = page_.ColumnCount();
    return own == 0 ? 0 : own + static_cast<int>(extra_.size());
}

// Between a removal's announcement and its end the page can hold fewer rows than the view was told
// of. Example: rows_ 10 and page 7 give 7 readable rows.
int CListPageModel::PageRows() const {
    return std::min(rows_, page_.RowCount());
}

// Extra columns take their text from the raw value. The page's own columns take a formatted text
// only when options are set and ValueFormat returns one; otherwise they use the presentation's
// text.
QString CListPageModel::CellText(int row, int column) const {
    if (row < 0 || row >= PageRows() || column < 0 || column >= columns_) {
        return {};
    }
    if (const ExtraColumn* extra = ExtraColumnAt(column)) {
        return extra->text(presentation_->Value(row, column));
    }
    if (!(format_ == ValueFormat::Options{})) {
        if (std::optional<QString> text = ValueFormat::CellText(page_, row, column, format_)) {
            return *text;
        }
    }
    return QString::fromStdString(presentation_->Text(row, column));
}

// Checks only the bounds last announced, without the base's virtual checks.
QModelIndex CListPageModel::index(int row, int column, const QModelIndex& parent) const {
    return !parent.isValid() && row >= 0 && row < rows_ && column >= 0 && column < columns_
               ? createIndex(row, column)
               : QModelIndex();
}

int CListPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int CListPageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

// Rows the view still counts but the page no longer holds answer with nothing for every role.
QVariant CListPageModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        index.row() >= PageRows()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return CellText(index.row(), index.column());
        case Qt::ToolTipRole: {
            // A time says how long ago it was.
            const QString text = CellText(index.row(), index.column());
            // Only the page's own columns have a raw value to test for a time.
            if (index.column() < page_.ColumnCount()) {
                ListPage::CellValue value = presentation_->Value(index.row(), index.column());
                if (const auto* time = std::get_if<DateTime>(&value);
                    time != nullptr && !time->IsEmpty() && !text.isEmpty()) {
                    return QStringLiteral("%1 (%2)").arg(
                        text, ValueFormat::RelativeText(*time, QDateTime::currentDateTime()));
                }
            }
            return text;
        }
        // The image shows in column 0 only, and only with an image source and a row image; a null
        // icon shows nothing.
        case Qt::DecorationRole: {
            const int image = page_.RowImage(index.row());
            if (index.column() == 0 && images_ && image != ListPage::kNoImage) {
                QIcon icon = images_(image);
                if (!icon.isNull()) {
                    return icon;
                }
            }
            return {};
        }
        case Qt::BackgroundRole: {
            const RowTints::Tint tint = tints_ ? tints_(index.row()) : RowTints::kNone;
            if (tint != RowTints::kNone) {
                return RowTints::Background(tint, QGuiApplication::palette());
            }
            return {};
        }
        // Extra columns are always right-aligned, and the page's columns follow their own
        // alignment.
        case Qt::TextAlignmentRole: {
            const ListPage::Column* column = page_.ColumnAt(index.column());
            bool right = ExtraColumnAt(index.column()) != nullptr ||
                         (column != nullptr && column->alignment == ListPage::Alignment::Right);
            return QVariant::fromValue(
                Qt::Alignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
        }
        default:
            return {};
    }
}

// Vertical headers and sections out of range go to the base class.
QVariant CListPageModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (const ExtraColumn* extra = ExtraColumnAt(section)) {
        switch (role) {
            case Qt::DisplayRole:
                return extra->heading;
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            default:
                return {};
        }
    }
    const ListPage::Column* column = page_.ColumnAt(section);
    if (column == nullptr) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdU16String(column->heading.Text());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(
                (column->alignment == ListPage::Alignment::Right ? Qt::AlignRight : Qt::AlignLeft) |
                Qt::AlignVCenter));
        default:
            return {};
    }
}

Qt::ItemFlags CListPageModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// A changed column count needs a full reset. Otherwise only the headings are repainted.
void CListPageModel::ColumnsChanged() {
    if (AllColumns() != columns_) {
        RowsReset();
        return;
    }
    if (columns_ > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
    }
}

// pageSortChanged follows the reset, so the order the page asks for is applied to the new rows.
void CListPageModel::RowsReset() {
    beginResetModel();
    columns_ = AllColumns();
    rows_ = page_.RowCount();
    endResetModel();
    emit rowsChanged();
    emit pageSortChanged();
}

// A begin is sent only while the view's count matches the page's and no other pair is open;
// otherwise RowsInserted announces the rows after the fact. Example: rows_ 10, first 10, count 3
// begins rows 10 to 12.
void CListPageModel::RowsAboutToBeInserted(int first, int count) {
    if (count > 0 && first >= 0 && first <= rows_ && rows_ == page_.RowCount() && !inserting_ &&
        !removing_) {
        beginInsertRows(QModelIndex(), first, first + count - 1);
        inserting_ = true;
    }
}

void CListPageModel::RowsAboutToBeRemoved(int first, int count) {
    if (count > 0 && first >= 0 && first + count <= rows_ && rows_ == page_.RowCount() &&
        !inserting_ && !removing_) {
        beginRemoveRows(QModelIndex(), first, first + count - 1);
        removing_ = true;
    }
}

// With no begin sent, the page must now hold exactly rows_ + count rows. Example: rows_ 10, count
// 3 and page 13 pass; page 14 resets the model.
void CListPageModel::RowsInserted(int first, int count) {
    if (std::exchange(inserting_, false)) {
        rows_ += count;
        endInsertRows();
        emit rowsChanged();
        return;
    }
    if (count <= 0 || first < 0 || first > rows_ || rows_ + count != page_.RowCount()) {
        RowsReset();
        return;
    }
    beginInsertRows(QModelIndex(), first, first + count - 1);
    rows_ += count;
    endInsertRows();
    emit rowsChanged();
}

// This mirrors RowsInserted: the page must now hold exactly rows_ - count rows, or the model
// resets.
void CListPageModel::RowsRemoved(int first, int count) {
    if (std::exchange(removing_, false)) {
        rows_ -= count;
        endRemoveRows();
        emit rowsChanged();
        return;
    }
    if (count <= 0 || first < 0 || first + count > rows_ || rows_ - count != page_.RowCount()) {
        RowsReset();
        return;
    }
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    rows_ -= count;
    endRemoveRows();
    emit rowsChanged();
}

void CListPageModel::RowChanged(int row) {
    RowsChanged(row, 1);
}

// A range past the rows announced is ignored. dataChanged names no roles, so every role of those
// cells is refreshed.
void CListPageModel::RowsChanged(int first, int count) {
    if (count <= 0 || first < 0 || first + count > rows_) {
        return;
    }
    if (columns_ > 0) {
        emit dataChanged(index(first, 0), index(first + count - 1, columns_ - 1));
    }
    emit rowsChanged();
}

void CListPageModel::SortChanged() {
    emit pageSortChanged();
}

void CListPageModel::SelectionChanged() {
    emit pageSelectionChanged();
}

void CListPageModel::RowShown(int row) {
    emit rowShown(row);
}

}  // namespace farweave
