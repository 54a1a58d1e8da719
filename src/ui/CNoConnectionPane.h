#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace farweave {

// What a tab shows in place of its page while there is no connection: the no-connection text,
// centred and in the palette's text colour so that it reads like any other text of the window,
// and under it a second line (when the connection was lost, when the next attempt comes),
// hidden while empty.
class CNoConnectionPane : public QWidget {
    Q_OBJECT

  public:
    CNoConnectionPane(const QString& text, QWidget* parent = nullptr);

    QLabel* Text() const { return text_; }
    QLabel* Detail() const { return detail_; }
    QPushButton* ReconnectButton() const { return reconnect_; }
    void SetDetail(const QString& detail);
    // The button that shows the pages as they were when the connection went; empty hides it.
    QPushButton* LastDataButton() const { return lastData_; }
    void SetLastDataText(const QString& text);
    // The first try is under way: no "Reconnect now" yet.
    void SetConnecting(bool connecting);

  signals:
    void ReconnectRequested();
    void LastDataRequested();

  private:
    QLabel* text_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* reconnect_ = nullptr;
    QPushButton* lastData_ = nullptr;
};

}  // namespace farweave
