/*
 * Paints a one-line text cell by hand: the style's background panel, the text elided to fit inside
 * the focus margins, and a focus frame, all clipped to the cell. Any cell with an icon, a check
 * box, wrapping or a line break goes to QStyledItemDelegate untouched.
 */
#include "ui/CListCellDelegate.h"

#include <QApplication>
#include <QPainter>

namespace farweave {

namespace {

// True when the text holds no LF, CR, Unicode line separator or paragraph separator; an empty text
// counts as one line.
bool OneLine(const QString& text) {
    for (QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            return false;
        }
    }
    return true;
}

}  // namespace

void CListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    // Fills text, font, features and alignment from the model's data for this index.
    initStyleOption(&cell, index);
    constexpr auto kOthers = QStyleOptionViewItem::HasDecoration |
                             QStyleOptionViewItem::HasCheckIndicator |
                             QStyleOptionViewItem::WrapText;
    if ((cell.features & kOthers) || !OneLine(cell.text)) {
        // The original option goes to the base class, since it initialises its own copy.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = cell.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // Disabled cells take the Disabled group; enabled cells take Normal in an active window and
    // Inactive otherwise.
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    const bool selected = (cell.state & QStyle::State_Selected) != 0;

    // Saved and restored so the clip, font and pen do not carry over to the next cell.
    painter->save();
    painter->setClipRect(cell.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
    if (!cell.text.isEmpty()) {
        // One pixel more than the focus-frame margin on each side. For example, a metric of 2
        // trims 3 pixels from the left and 3 from the right.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect area = cell.rect.adjusted(margin, 0, -margin, 0);
        QString text = cell.text;
        // A text that fits is measured only once; elision happens only when it is too wide.
        if (cell.fontMetrics.horizontalAdvance(text) > area.width()) {
            text = cell.fontMetrics.elidedText(text, cell.textElideMode, area.width());
        }
        painter->setFont(cell.font);
        painter->setPen(
            cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(area, static_cast<int>(cell.displayAlignment) | Qt::TextSingleLine, text);
    }
    if (cell.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the QStyleOption part of cell (state, palette, rect and so on) into the
        // focus option.
        focus.QStyleOption::operator=(cell);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &cell, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        // The focus frame's background is the highlight colour on a selected cell and the window
        // colour otherwise.
        focus.backgroundColor =
            cell.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

}  // namespace farweave
