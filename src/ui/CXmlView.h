#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <optional>

#include "dialogs/XmlRenderModel.h"

namespace farweave {

// The read-only view of the asynchronous process dialog's return value: the rendered lines of
// an XML document, indented by depth, each piece coloured by its kind, or a text as it came
// under a one-line note. Colours come from the palette: a light and a dark set, chosen by the
// lightness of the view's background, drawn again when the palette changes.
class CXmlView : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr int kIndentWidth = 2;

    explicit CXmlView(QWidget* parent = nullptr);

    // Replaces what the view shows.
    void ShowDocument(const XmlRenderModel& model);
    // The note in italics on the first line, the text as it is below it; an empty note leaves
    // only the text.
    void ShowText(const QString& note, const QString& text);

    // True when the view's background is dark, so that the light set of colours is used.
    bool DarkBackground() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void Draw();

    std::optional<XmlRenderModel> document_;
    QString note_;
    QString text_;
};

}  // namespace farweave
