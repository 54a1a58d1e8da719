/*
 * Draws either an XML render model or a plain text into a read-only, unwrapped, fixed-font text
 * edit. Each Show method stores its content and calls Draw, which rebuilds the whole document from
 * that stored state; keeping the state lets a palette change draw the same content again in the
 * other colour set. One kind of content is held at a time.
 */
#include "ui/CXmlView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QTextCharFormat>
#include <QTextCursor>

namespace farweave {

namespace {

// One colour per kind of piece, for a light and for a dark background; the document's own
// texts take the palette's text colour.
struct KindColours {
    QColor markup;
    QColor elementName;
    QColor attributeName;
    QColor entityReference;
    QColor comment;
    QColor cData;
    QColor note;
};

// In the order of KindColours' fields: markup, element name, attribute name, entity reference,
// comment, CDATA, note.
const KindColours kOnLight = {QColor(0x00, 0x00, 0xe0), QColor(0x99, 0x00, 0x00),
                              QColor(0xa3, 0x36, 0x00), QColor(0x80, 0x00, 0x80),
                              QColor(0x5f, 0x5f, 0x5f), QColor(0x00, 0x66, 0x00),
                              QColor(0xaa, 0x00, 0x00)};
const KindColours kOnDark = {QColor(0x8a, 0xb8, 0xff), QColor(0xff, 0x9e, 0x8a),
                             QColor(0xff, 0xc0, 0x7a), QColor(0xe2, 0xa6, 0xff),
                             QColor(0xb0, 0xb0, 0xb0), QColor(0x93, 0xdc, 0x93),
                             QColor(0xff, 0x8f, 0x8f)};

QTextCharFormat FormatOf(XmlRenderModel::Kind kind, const KindColours& colours,
                         const QColor& text) {
    QTextCharFormat format;
    // Processing instructions and doctypes share the markup colour; attribute values and text take
    // the palette's text colour in bold.
    switch (kind) {
        case XmlRenderModel::Kind::Markup:
        case XmlRenderModel::Kind::ProcessingInstruction:
        case XmlRenderModel::Kind::Doctype:
            format.setForeground(colours.markup);
            break;
        case XmlRenderModel::Kind::ElementName:
            format.setForeground(colours.elementName);
            break;
        case XmlRenderModel::Kind::AttributeName:
            format.setForeground(colours.attributeName);
            break;
        case XmlRenderModel::Kind::AttributeValue:
        case XmlRenderModel::Kind::Text:
            format.setForeground(text);
            format.setFontWeight(QFont::Bold);
            break;
        case XmlRenderModel::Kind::EntityReference:
            format.setForeground(colours.entityReference);
            break;
        case XmlRenderModel::Kind::Comment:
            format.setForeground(colours.comment);
            format.setFontItalic(true);
            break;
        case XmlRenderModel::Kind::CData:
            format.setForeground(colours.cData);
            break;
        case XmlRenderModel::Kind::Note:
            format.setForeground(colours.note);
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

bool CXmlView::DarkBackground() const {
    // Below half lightness on the base role counts as dark: a base of lightness 0.2 picks kOnDark.
    return palette().color(QPalette::Base).lightnessF() < 0.5;
}

void CXmlView::ShowDocument(const XmlRenderModel& model) {
    document_ = model;
    note_.clear();
    text_.clear();
    Draw();
}

void CXmlView::ShowText(const QString& note, const QString& text) {
    // Resetting the document sends Draw down the text branch.
    document_.reset();
    note_ = note;
    text_ = text;
    Draw();
}

void CXmlView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    // The colour set and text colour are read from the palette at every Draw, so redrawing here
    // follows a theme switch.
    if (event->type() == QEvent::PaletteChange) {
        Draw();
    }
}

void CXmlView::Draw() {
    const KindColours& colours = DarkBackground() ? kOnDark : kOnLight;
    QColor text = palette().color(QPalette::Text);
    clear();
    QTextCursor cursor(document());
    // One edit block groups the whole rebuild into a single edit.
    cursor.beginEditBlock();
    QTextCharFormat plain;
    plain.setForeground(text);
    if (document_) {
        bool first = true;
        for (const XmlRenderModel::Line& line : document_->lines) {
            // A block goes between lines, not after the last, so no empty line trails.
            if (!first) {
                cursor.insertBlock();
            }
            first = false;
            // Depth 3 gives 3 * kIndentWidth = 6 leading spaces, in the plain format.
            cursor.insertText(QString(line.depth * kIndentWidth, QLatin1Char(' ')), plain);
            for (const XmlRenderModel::Span& span : line.spans) {
                // Span bytes are read as UTF-8 up to their size, with no terminator needed.
                cursor.insertText(
                    QString::fromUtf8(span.text.data(), static_cast<qsizetype>(span.text.size())),
                    FormatOf(span.kind, colours, text));
            }
        }
    } else {
        if (!note_.isEmpty()) {
            cursor.insertText(note_, FormatOf(XmlRenderModel::Kind::Note, colours, text));
            cursor.insertBlock();
        }
        // The text as it came: its line breaks are lines here too.
        QString lines = text_;
        // CR LF before lone CR, so a pair becomes one break, not two: "a\r\nb\rc" gives three
        // lines.
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        cursor.insertText(lines, plain);
    }
    cursor.endEditBlock();
    // Back to the start, so a long document opens at its top.
    moveCursor(QTextCursor::Start);
}

}  // namespace farweave
