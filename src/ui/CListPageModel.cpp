#include "ui/CListPageModel.h"

#include <QGuiApplication>

#include <algorithm>

namespace farweave {

CListPageModel::CListPageModel(ListPage& page, ImageSource images, QObject* parent)
    : QAbstractTableModel(parent), page_(page), images_(std::move(images)) {
    columns_ = AllColumns();
    for (int row = 0; row < page_.RowCount(); ++row) {
        rows_.push_back(CopyRow(row));
    }
    page_.SetObserver(this);
}

CListPageModel::~CListPageModel() {
    page_.SetObserver(nullptr);
}

void CListPageModel::SetExtraColumns(std::vector<ExtraColumn> columns) {
    beginResetModel();
    extra_ = std::move(columns);
    columns_ = AllColumns();
    rows_.clear();
    for (int row = 0; row < page_.RowCount(); ++row) {
        rows_.push_back(CopyRow(row));
    }
    endResetModel();
}

void CListPageModel::SetValueFormat(const ValueFormat::Options& options) {
    if (options == format_) {
        return;
    }
    format_ = options;
    RowsReset();
}

void CListPageModel::SetRowTints(RowTints::Source tints) {
    tints_ = std::move(tints);
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        rows_[row].tint = tints_ ? tints_(static_cast<int>(row)) : RowTints::kNone;
    }
    if (!rows_.empty() && columns_ > 0) {
        emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, columns_ - 1),
                         {Qt::BackgroundRole});
    }
}

const CListPageModel::ExtraColumn* CListPageModel::ExtraColumnAt(int column) const {
    std::size_t extra = static_cast<std::size_t>(column - page_.ColumnCount());
    return column >= page_.ColumnCount() && extra < extra_.size() ? &extra_[extra] : nullptr;
}

int CListPageModel::AllColumns() const {
    // The extra columns follow the page's; a page without its columns yet has none.
    int own = page_.ColumnCount();
    return own == 0 ? 0 : own + static_cast<int>(extra_.size());
}

CListPageModel::RowCopy CListPageModel::CopyRow(int row) const {
    RowCopy copy;
    copy.cells.reserve(static_cast<std::size_t>(columns_));
    const int own = std::min(columns_, page_.ColumnCount());
    const bool formatted = !(format_ == ValueFormat::Options{});
    for (int column = 0; column < own; ++column) {
        std::optional<QString> text;
        if (formatted) {
            text = ValueFormat::CellText(page_, row, column, format_);
        }
        copy.cells.push_back(text ? *text : QString::fromUtf8(page_.RowTextView(row, column)));
    }
    for (int column = own; column < columns_; ++column) {
        const ExtraColumn* extra = ExtraColumnAt(column);
        copy.cells.push_back(extra != nullptr
                                 ? extra->text(page_.RawValue(row, column))
                                 : QString());
    }
    copy.image = page_.RowImage(row);
    copy.tint = tints_ ? tints_(row) : RowTints::kNone;
    return copy;
}

int CListPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CListPageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant CListPageModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const RowCopy& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.cells[static_cast<std::size_t>(index.column())];
        case Qt::ToolTipRole: {
            // A time says how long ago it was.
            const QString& text = row.cells[static_cast<std::size_t>(index.column())];
            if (index.row() < page_.RowCount() && index.column() < page_.ColumnCount()) {
                ListPage::CellValue value = page_.RawValue(index.row(), index.column());
                if (const auto* time = std::get_if<DateTime>(&value);
                    time != nullptr && !time->IsEmpty() && !text.isEmpty()) {
                    return QStringLiteral("%1 (%2)").arg(
                        text, ValueFormat::RelativeText(*time, QDateTime::currentDateTime()));
                }
            }
            return text;
        }
        case Qt::DecorationRole:
            if (index.column() == 0 && images_ && row.image != ListPage::kNoImage) {
                QIcon icon = images_(row.image);
                if (!icon.isNull()) {
                    return icon;
                }
            }
            return {};
        case Qt::BackgroundRole:
            if (row.tint != RowTints::kNone) {
                return RowTints::Background(row.tint, QGuiApplication::palette());
            }
            return {};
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

void CListPageModel::ColumnsChanged() {
    if (AllColumns() != columns_) {
        RowsReset();
        return;
    }
    if (columns_ > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
    }
}

void CListPageModel::RowsReset() {
    beginResetModel();
    columns_ = AllColumns();
    rows_.clear();
    for (int row = 0; row < page_.RowCount(); ++row) {
        rows_.push_back(CopyRow(row));
    }
    endResetModel();
    emit rowsChanged();
}

void CListPageModel::RowsInserted(int first, int count) {
    if (count <= 0 || first < 0 || first > static_cast<int>(rows_.size())) {
        RowsReset();
        return;
    }
    beginInsertRows(QModelIndex(), first, first + count - 1);
    std::vector<RowCopy> added;
    for (int row = first; row < first + count; ++row) {
        added.push_back(CopyRow(row));
    }
    rows_.insert(rows_.begin() + first, std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    endInsertRows();
    emit rowsChanged();
}

void CListPageModel::RowsRemoved(int first, int count) {
    if (count <= 0 || first < 0 || first + count > static_cast<int>(rows_.size())) {
        RowsReset();
        return;
    }
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
    endRemoveRows();
    emit rowsChanged();
}

void CListPageModel::RowChanged(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return;
    }
    rows_[static_cast<std::size_t>(row)] = CopyRow(row);
    if (columns_ > 0) {
        emit dataChanged(index(row, 0), index(row, columns_ - 1));
    }
    emit rowsChanged();
}

void CListPageModel::SelectionChanged() {
    emit pageSelectionChanged();
}

void CListPageModel::RowShown(int row) {
    emit rowShown(row);
}

}  // namespace farweave
