/*
 * Builds the filter bar over a CListPageView. Each edit of the text or change of column builds a
 * RowFilter and hands it to the view. The count label follows both the view's shown rows and the
 * model's rows. The column box is rebuilt from the model's headings when they change or the model
 * resets; entry 0 means all columns, so entry n stands for model column n-1.
 */
#include "ui/CFilterBar.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include "app/StringId.h"
#include "app/StringTable.h"
#include "pages/RowFilter.h"
#include "ui/CListPageView.h"
#include "ui/QtText.h"
#include "values/TextFormat.h"

namespace farweave {

CFilterBar::CFilterBar(CListPageView& view, QWidget* parent) : QWidget(parent), view_(view) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 2);
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("FilterText"));
    text_->setPlaceholderText(ToQ(LoadString(StringId::FilterBoxPrompt)));
    text_->setClearButtonEnabled(true);
    // The bar watches its own line edit so it can catch Esc before the edit handles it.
    text_->installEventFilter(this);
    column_ = new QComboBox(this);
    column_->setObjectName(QStringLiteral("FilterColumn"));
    column_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("FilterError"));
    mark_->setTextFormat(Qt::PlainText);
    mark_->setForegroundRole(QPalette::Link);
    mark_->hide();
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("FilterCount"));
    count_->setTextFormat(Qt::PlainText);
    layout_->addWidget(text_, 3);
    layout_->addWidget(column_);
    layout_->addWidget(mark_);
    layout_->addWidget(count_);
    layout_->addStretch(1);
    FillColumns();

    connect(text_, &QLineEdit::textChanged, this, &CFilterBar::ApplyFilter);
    connect(column_, &QComboBox::currentIndexChanged, this, &CFilterBar::ApplyFilter);
    connect(&view_, &CListPageView::shownRowsChanged, this, &CFilterBar::UpdateCount);
    connect(&view_.PageModel(), &CListPageModel::rowsChanged, this, &CFilterBar::UpdateCount);
    connect(&view_.PageModel(), &QAbstractItemModel::headerDataChanged, this,
            &CFilterBar::FillColumns);
    connect(&view_.PageModel(), &QAbstractItemModel::modelReset, this, &CFilterBar::FillColumns);
    // The count is shown at once, before any filter or row change arrives.
    UpdateCount();
}

void CFilterBar::FocusText() {
    text_->setFocus(Qt::ShortcutFocusReason);
    text_->selectAll();
}

void CFilterBar::AddTrailingWidget(QWidget* widget) {
    layout_->addWidget(widget);
}

bool CFilterBar::eventFilter(QObject* watched, QEvent* event) {
    // Esc is caught only while the box holds text; with an empty box it passes on to the rest of
    // the window.
    if (watched == text_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !text_->text().isEmpty()) {
        // clear() emits textChanged, so ApplyFilter runs with the empty text.
        text_->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The headings as the list shows them; the chosen column stays chosen while they are the same.
void CFilterBar::FillColumns() {
    const QAbstractItemModel& model = view_.PageModel();
    QStringList headings{ToQ(LoadString(StringId::FilterAllColumns))};
    for (int column = 0; column < model.columnCount(); ++column) {
        headings.push_back(model.headerData(column, Qt::Horizontal).toString());
    }
    QStringList current;
    for (int index = 0; index < column_->count(); ++index) {
        current.push_back(column_->itemText(index));
    }
    // When the headings are unchanged, nothing is touched, so the chosen column and the filter
    // stay as they are.
    if (current == headings) {
        return;
    }
    // Blocked so that clearing and refilling the box does not fire ApplyFilter for each step.
    QSignalBlocker blocker(column_);
    int chosen = column_->currentIndex();
    column_->clear();
    column_->addItems(headings);
    // The old index is kept only while it still exists. For example, index 4 with three headings
    // left falls back to 0, all columns.
    column_->setCurrentIndex(chosen > 0 && chosen < headings.size() ? chosen : 0);
}

void CFilterBar::ApplyFilter() {
    // Combo index 2 means model column 1; index 0 means RowFilter::kAllColumns.
    int column = column_->currentIndex() > 0 ? column_->currentIndex() - 1 : RowFilter::kAllColumns;
    RowFilter filter(text_->text().toStdString(), column);
    // A filter that does not compile is still handed to the view; only the mark shows the
    // difference.
    if (filter.Valid()) {
        mark_->hide();
    } else {
        QString why = QString::fromStdString(filter.Error());
        mark_->setText(ToQ(LoadString(StringId::FilterNotApplied)));
        // The label shows a fixed text, and the reason from RowFilter goes only into its tooltip.
        mark_->setToolTip(why);
        mark_->show();
    }
    view_.SetRowFilter(std::move(filter));
    UpdateCount();
}

void CFilterBar::UpdateCount() {
    // The default locale groups the digits of both counts.
    QLocale locale;
    QString text = ToQ(FormatText(LoadString(StringId::FilterShownCount),
                                  FromQ(locale.toString(view_.ShownRowCount())),
                                  FromQ(locale.toString(view_.PageModel().rowCount()))));
    // The label is set only when its text changes, since this runs on every row change.
    if (count_->text() != text) {
        count_->setText(text);
    }
}

}  // namespace farweave
