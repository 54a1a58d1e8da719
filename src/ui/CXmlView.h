#pragma once

#include <QPlainTextEdit>

namespace farweave {

class XmlRenderModel;

// The read-only view of the asynchronous process dialog's XML document: the rendered lines,
// indented by depth, each piece coloured by its kind.
class CXmlView : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr int kIndentWidth = 2;

    explicit CXmlView(QWidget* parent = nullptr);

    // Replaces what the view shows.
    void ShowDocument(const XmlRenderModel& model);
};

}  // namespace farweave
