#pragma once

#include <QStyledItemDelegate>

namespace farweave {

// Draws a list's one-line text cells as the style draws them, with the text laid out once: the
// style measures a cell's text several times before drawing it, and a refresh of a long list
// repaints every cell in view. Cells with an image or several lines are left to the style.
class CListCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace farweave
