#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "presentation/ListExport.h"

class QAction;
class QWidget;

namespace farweave {

class CListPageView;
class CMainFrame;

// What the window does with a whole list as it is shown (filter, sort, visible columns):
// File > Export list... writes it to a CSV or JSON file, Edit > Copy all visible rows puts it
// on the clipboard as tab-separated text, and Edit > Filter list goes to the filter box.
class CListCommands : public QObject {
    Q_OBJECT

  public:
    enum class Format { Csv, Json };

    // Adds the commands to the frame's menus.
    explicit CListCommands(CMainFrame& frame);

    // Asks for the file to write; an empty name cancels. The default is the save dialog.
    using SavePrompt = std::function<QString(QWidget* parent)>;
    void SetSavePrompt(SavePrompt prompt) { savePrompt_ = std::move(prompt); }

    QAction* ExportAction() const { return export_; }
    QAction* CopyRowsAction() const { return copyRows_; }

    // Writes the current tab's list; a file ending in .json gets JSON, any other CSV. False,
    // after telling the user, when the file could not be written.
    bool ExportCurrentList(const QString& path);
    void CopyVisibleRows();

    // The columns shown, in the order shown, with the window's extra columns.
    static std::vector<ListExport::Column> ShownColumns(const CListPageView& view);
    // CSV guards cells that read as formulas: the file is for a spreadsheet.
    static std::string ListText(const CListPageView& view, Format format);
    // Headings, then one line per row shown; tabs and line breaks in a cell become spaces.
    static QString TabSeparated(const CListPageView& view);
    static Format FormatOf(const QString& path);

  private:
    void ExportList();

    CMainFrame& frame_;
    SavePrompt savePrompt_;
    QAction* export_ = nullptr;
    QAction* copyRows_ = nullptr;
};

}  // namespace farweave
