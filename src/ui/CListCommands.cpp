/*
 * Wires the frame's whole-list commands. An export action goes into the File menu before Exit, and
 * a copy action goes onto the frame and into the Edit menu. Both read the current tab's
 * CListPageView. Export builds CSV or JSON with ListExport from the page rows and header columns
 * the view shows; copy walks the view's own model. The save prompt is a replaceable function, by
 * default a save-file dialog, and write failures are reported through the frame's host.
 */
#include "ui/CListCommands.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QTabWidget>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "session/CommandIds.h"
#include "ui/CListPageView.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorView.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

// Matches the exact menu text, ampersand included. It returns nullptr when no menu matches, and
// the constructor then skips that menu.
QMenu* MenuTitled(CMainFrame& frame, const QString& title) {
    for (QAction* action : frame.menuBar()->actions()) {
        if (action->menu() != nullptr && action->text() == title) {
            return action->menu();
        }
    }
    return nullptr;
}

QString DefaultSavePrompt(QWidget* parent) {
    // Only the chosen file name decides the format, through FormatOf, not the filter picked in the
    // dialog.
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export list"), QString(),
                                        QStringLiteral("CSV (*.csv);;JSON (*.json)"));
}

// Works on its own copy and replaces each tab, CR and LF with one space, so a cell cannot split a
// column or a line. For example, "a\tb" becomes "a b".
QString CellForLine(QString text) {
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

}  // namespace

CListCommands::CListCommands(CMainFrame& frame)
    : QObject(&frame), frame_(frame), savePrompt_(DefaultSavePrompt) {
    export_ = new QAction(QStringLiteral("&Export list..."), this);
    export_->setObjectName(QStringLiteral("ExportList"));
    export_->setStatusTip(QStringLiteral("Write the rows the list shows to a CSV or JSON file"));
    connect(export_, &QAction::triggered, this, &CListCommands::ExportList);

    copyRows_ = new QAction(QStringLiteral("Copy &all visible rows"), this);
    copyRows_->setObjectName(QStringLiteral("CopyVisibleRows"));
    copyRows_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    // A window shortcut, added to the frame itself, so Ctrl+Shift+C works anywhere in the window
    // and not only through the menu.
    copyRows_->setShortcutContext(Qt::WindowShortcut);
    copyRows_->setStatusTip(
        QStringLiteral("Copy the rows the list shows to the clipboard as tab-separated text"));
    connect(copyRows_, &QAction::triggered, this, &CListCommands::CopyVisibleRows);
    frame.addAction(copyRows_);

    if (QMenu* file = MenuTitled(frame, QStringLiteral("&File"))) {
        QAction* exit = frame.Action(kCmdExit);
        // Export is inserted just before Exit, with a separator between them.
        file->insertAction(exit, export_);
        file->insertSeparator(exit);
    }
    if (QMenu* edit = MenuTitled(frame, QStringLiteral("&Edit"))) {
        edit->addSeparator();
        edit->addAction(copyRows_);
        // The filter action is looked up in the view by object name and added only when it is
        // found.
        if (auto* filter = frame.View().findChild<QAction*>(QStringLiteral("FocusFilter"))) {
            edit->addAction(filter);
        }
    }
}

std::vector<ListExport::Column> CListCommands::ShownColumns(const CListPageView& view) {
    const CListPageModel& model = view.PageModel();
    const ListPage& page = model.Page();
    const QHeaderView* header = view.horizontalHeader();
    std::vector<ListExport::Column> columns;
    // Walks the header in visual order and maps each position to its model column. For example,
    // with column 2 dragged to the front, visual 0 gives logical 2. Hidden sections are skipped.
    for (int visual = 0; visual < header->count(); ++visual) {
        int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column)) {
            continue;
        }
        // Extra columns carry their own text function, converted to std::string; the page's own
        // columns are given with an empty function.
        if (const CListPageModel::ExtraColumn* extra = model.ExtraColumnAt(column)) {
            columns.push_back({column, extra->heading.toStdString(),
                               [text = extra->text](const ListPage::CellValue& value) {
                                   return text(value).toStdString();
                               }});
        } else if (const ListPage::Column* own = page.ColumnAt(column)) {
            columns.push_back({column, own->heading.ToUtf8Lenient(), {}});
        }
    }
    return columns;
}

std::string CListCommands::ListText(const CListPageView& view, Format format) {
    const ListPresentation& list = view.PageModel().Presentation();
    // The rows the view shows, filtered and sorted, as page row numbers.
    const std::vector<int> rows = view.ShownPageRows();
    const std::vector<ListExport::Column> columns = ShownColumns(view);
    return format == Format::Json
               ? ListExport::Json(list, rows, columns)
               : ListExport::Csv(list, rows, columns, ListExport::Formulas::Guarded);
}

QString CListCommands::TabSeparated(const CListPageView& view) {
    // Reads the view's model directly, so rows and cell texts are what that model gives the view,
    // not ShownPageRows.
    const QAbstractItemModel* model = view.model();
    const QHeaderView* header = view.horizontalHeader();
    std::vector<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column)) {
            columns.push_back(column);
        }
    }
    QString text;
    auto line = [&](auto cell) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) {
                text += QLatin1Char('\t');
            }
            text += CellForLine(cell(columns[i]));
        }
        text += QLatin1Char('\n');
    };
    // The heading line goes through the same lambda as the rows, so it gets the same separators
    // and cleaning.
    line([&](int column) { return model->headerData(column, Qt::Horizontal).toString(); });
    for (int row = 0; row < model->rowCount(); ++row) {
        line([&](int column) { return model->index(row, column).data().toString(); });
    }
    return text;
}

CListCommands::Format CListCommands::FormatOf(const QString& path) {
    // The check ignores case, so "list.JSON" gives Json; "list.txt" or a name with no extension
    // gives CSV.
    return path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) ? Format::Json : Format::Csv;
}

void CListCommands::ExportList() {
    // An empty prompt function counts as a cancel.
    QString path = savePrompt_ ? savePrompt_(&frame_) : QString();
    if (!path.isEmpty()) {
        ExportCurrentList(path);
    }
}

bool CListCommands::ExportCurrentList(const QString& path) {
    CListPageView* view = frame_.View().CurrentPageView();
    // With no list page in the current tab this returns false without telling the user anything.
    if (view == nullptr) {
        return false;
    }
    std::string text = ListText(*view, FormatOf(path));
    // Written whole or not at all: a failed export leaves an older file as it was.
    QSaveFile file(path);
    // Each step runs only if the one before succeeded: a failed open skips the write, and a short
    // write skips the commit, so the target file is never replaced.
    bool written = file.open(QIODevice::WriteOnly) &&
                   file.write(text.data(), static_cast<qint64>(text.size())) ==
                       static_cast<qint64>(text.size()) &&
                   file.commit();
    // The path is turned into a WideString for the status text in both outcomes.
    const WideString shownPath(path.toStdU16String());
    if (!written) {
        // The message joins the path with the save file's own error text.
        QString message = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        frame_.Host().ShowMessageBox(WideString(message.toStdU16String()), MonitorTitle(),
                                     BoxIcon::Warning, BoxButtons::Ok, true);
        frame_.Host().SetStatusText(
            FormatText(LoadProductString(StringId::ListNotExported), shownPath));
        return false;
    }
    // The count in the status text is the number of rows the view shows.
    const int rows = static_cast<int>(view->ShownPageRows().size());
    frame_.Host().SetStatusText(
        FormatText(LoadProductString(StringId::ListExported), rows, shownPath));
    return true;
}

void CListCommands::CopyVisibleRows() {
    CListPageView* view = frame_.View().CurrentPageView();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a list page or a clipboard, nothing is copied and nothing is reported.
    if (view != nullptr && clipboard != nullptr) {
        clipboard->setText(TabSeparated(*view));
    }
}

}  // namespace farweave
