/*
 * Builds the pane a tab shows without a connection. It stacks a larger centred text, a detail line
 * and a row holding "Reconnect now" and the last-data button between two stretches, so the block
 * sits in the middle of the page. Both buttons only forward their clicks as the pane's own
 * signals, and the three setters show or hide the detail line and the buttons from what they are
 * given.
 */
#include "ui/CNoConnectionPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace farweave {

namespace {

// Plain text, so any markup in a message shows as typed; word wrap breaks long text inside the
// pane's side margins.
QLabel* CentredLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

}  // namespace

CNoConnectionPane::CNoConnectionPane(const QString& text, QWidget* parent) : QWidget(parent) {
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    text_ = CentredLabel(text, this);
    text_->setObjectName(QStringLiteral("NoConnectionText"));
    QFont larger = text_->font();
    // The main text is 1.2 times the font's point size, so a 10-point font becomes 12 points.
    larger.setPointSizeF(larger.pointSizeF() * 1.2);
    text_->setFont(larger);
    detail_ = CentredLabel(QString(), this);
    detail_->setObjectName(QStringLiteral("ConnectionDetail"));
    // Hidden until SetDetail gets a non-empty text.
    detail_->hide();
    reconnect_ = new QPushButton(tr("Reconnect now"), this);
    reconnect_->setObjectName(QStringLiteral("ReconnectNow"));
    connect(reconnect_, &QPushButton::clicked, this, &CNoConnectionPane::ReconnectRequested);
    lastData_ = new QPushButton(this);
    lastData_->setObjectName(QStringLiteral("ShowLastData"));
    // Hidden and without a label until SetLastDataText gives it one.
    lastData_->hide();
    connect(lastData_, &QPushButton::clicked, this, &CNoConnectionPane::LastDataRequested);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 16, 48, 16);
    layout->setSpacing(8);
    layout->addStretch(1);
    // Full width: a wrapped label given an alignment here is laid out one line high.
    layout->addWidget(text_);
    layout->addWidget(detail_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(reconnect_);
    buttonRow->addWidget(lastData_);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    layout->addStretch(1);
}

void CNoConnectionPane::SetConnecting(bool connecting) {
    reconnect_->setVisible(!connecting);
}

void CNoConnectionPane::SetDetail(const QString& detail) {
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
}

void CNoConnectionPane::SetLastDataText(const QString& text) {
    lastData_->setText(text);
    lastData_->setVisible(!text.isEmpty());
}

}  // namespace farweave
