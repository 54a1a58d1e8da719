#include "ui/CXmlView.h"

#include <QFontDatabase>
#include <QTextCharFormat>
#include <QTextCursor>

#include "dialogs/XmlRenderModel.h"

namespace farweave {

namespace {

QTextCharFormat FormatOf(XmlRenderModel::Kind kind) {
    QTextCharFormat format;
    switch (kind) {
        case XmlRenderModel::Kind::Markup:
            format.setForeground(QColor(0x00, 0x00, 0xff));
            break;
        case XmlRenderModel::Kind::ElementName:
            format.setForeground(QColor(0x99, 0x00, 0x00));
            break;
        case XmlRenderModel::Kind::AttributeName:
            format.setForeground(QColor(0xcc, 0x44, 0x00));
            break;
        case XmlRenderModel::Kind::AttributeValue:
            format.setForeground(QColor(0x00, 0x00, 0x00));
            format.setFontWeight(QFont::Bold);
            break;
        case XmlRenderModel::Kind::Text:
            format.setForeground(QColor(0x00, 0x00, 0x00));
            format.setFontWeight(QFont::Bold);
            break;
        case XmlRenderModel::Kind::EntityReference:
            format.setForeground(QColor(0x80, 0x00, 0x80));
            break;
        case XmlRenderModel::Kind::Comment:
            format.setForeground(QColor(0x88, 0x88, 0x88));
            format.setFontItalic(true);
            break;
        case XmlRenderModel::Kind::ProcessingInstruction:
        case XmlRenderModel::Kind::Doctype:
            format.setForeground(QColor(0x00, 0x00, 0xff));
            break;
        case XmlRenderModel::Kind::CData:
            format.setForeground(QColor(0x00, 0x66, 0x00));
            break;
        case XmlRenderModel::Kind::Note:
            format.setForeground(QColor(0xaa, 0x00, 0x00));
            format.setFontItalic(true);
            break;
    }
    return format;
}

}  // namespace

CXmlView::CXmlView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void CXmlView::ShowDocument(const XmlRenderModel& model) {
    clear();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    bool first = true;
    for (const XmlRenderModel::Line& line : model.lines) {
        if (!first) {
            cursor.insertBlock();
        }
        first = false;
        cursor.insertText(QString(line.depth * kIndentWidth, QLatin1Char(' ')), QTextCharFormat());
        for (const XmlRenderModel::Span& span : line.spans) {
            cursor.insertText(
                QString::fromUtf8(span.text.data(), static_cast<qsizetype>(span.text.size())),
                FormatOf(span.kind));
        }
    }
    cursor.endEditBlock();
    moveCursor(QTextCursor::Start);
}

}  // namespace farweave
