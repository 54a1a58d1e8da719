#pragma once

#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace farweave {

class CListPageView;

// The filter box above a list: a text looked for in every column or in one, a regular
// expression between slashes, "Shown N of M" beside it, and a mark while the expression does
// not compile (the list then shows every row). Esc clears it.
class CFilterBar : public QWidget {
    Q_OBJECT

  public:
    explicit CFilterBar(CListPageView& view, QWidget* parent = nullptr);

    QLineEdit* TextBox() const { return text_; }
    QComboBox* ColumnBox() const { return column_; }
    QLabel* CountLabel() const { return count_; }
    QLabel* ErrorMark() const { return mark_; }
    // Puts the text cursor into the box with its text selected.
    void FocusText();
    // Widgets of the page's own (counts, quick toggles) go at the end of the bar.
    void AddTrailingWidget(QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ApplyFilter();
    void UpdateCount();
    void FillColumns();

    CListPageView& view_;
    QHBoxLayout* layout_ = nullptr;
    QLineEdit* text_ = nullptr;
    QComboBox* column_ = nullptr;
    QLabel* mark_ = nullptr;
    QLabel* count_ = nullptr;
};

}  // namespace farweave
