/*
 * Connects the frame's dialog hooks to real dialogs. The constructor installs the server and path
 * prompts and the Options and Find handlers and connects the frame's double-click signals; the
 * destructor puts back the plain prompts and empty handlers so the frame never calls into a
 * destroyed object. Find keeps one modeless dialog between requests, and each Find next searches
 * the debug page and moves the dialog off the row it found. The detail dialogs are modal, built
 * anew per double-click, and follow list changes while open.
 */
#include "ui/CMonitorDialogs.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "app/ProductTexts.h"
#include "dialogs/FindDialogPlacement.h"
#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "ui/CAsyncProcessDlg.h"
#include "ui/CConnectDlg.h"
#include "ui/CFindDlg.h"
#include "ui/CListPageModel.h"
#include "ui/CListPageView.h"
#include "ui/CMainFrame.h"
#include "ui/CMessageDlg.h"
#include "ui/CMonitorView.h"
#include "ui/CStartProcessDlg.h"
#include "ui/QtText.h"
#include "ui/StandInPrompts.h"

namespace farweave {

namespace {}  // namespace

CMonitorDialogs::CMonitorDialogs(CMainFrame& frame, Options options)
    : frame_(frame), options_(std::move(options)) {
    // Edits server and port in place only on Accept; a cancel returns false and leaves both as
    // they were.
    frame_.SetServerPrompt([this](QWidget* parent, QString& server, int& port) {
        CConnectDlg dialog(parent, WideString(server.toStdU16String()),
                           static_cast<std::uint32_t>(port), options_.fieldBox);
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        server = ToQ(dialog.Server());
        // The connection takes a signed port; 0 stands for the default one.
        port = static_cast<int>(dialog.Port());
        return true;
    });
    // On Accept the path is replaced by the dialog's full process path; a cancel leaves it
    // unchanged.
    frame_.SetPathPrompt([](QWidget* parent, QString& path) {
        CStartProcessDlg dialog(parent);
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        path = ToQ(dialog.ProcessPath());
        return true;
    });
    frame_.SetOptionsHandler([this] { ShowOptions(); });
    frame_.SetFindHandler([this] { ShowFind(); });
    connect(&frame_, &CMainFrame::debugRowDoubleClicked, this, &CMonitorDialogs::ShowMessage);
    connect(&frame_, &CMainFrame::asyncRowDoubleClicked, this, &CMonitorDialogs::ShowAsyncProcess);
}

// Closing first lets WA_DeleteOnClose delete the find dialog, and the QPointer then reads null.
CMonitorDialogs::~CMonitorDialogs() {
    if (findDialog_ != nullptr) {
        findDialog_->close();
    }
    frame_.SetServerPrompt(PromptForServer);
    frame_.SetPathPrompt(PromptForProcessPath);
    // Empty handlers make the frame show Options and Find disabled again.
    frame_.SetOptionsHandler({});
    frame_.SetFindHandler({});
}

void CMonitorDialogs::ShowOptions() {
    MonitorEngine& engine = frame_.Engine();
    // The dialog works on a model built from the settings, so the settings change only through
    // ApplyAccepted after Accept.
    COptionsDlg dialog(&frame_, OptionsDialogModel::FromSettings(engine.Settings()),
                       options_.fileChooser, options_.fieldBox);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    OptionsDialogModel::ApplyAccepted(dialog.Values(), engine.Settings(), engine.Debug());
    // The new settings may change enable and check rules, so all of them are read again.
    frame_.UpdateCommandUi();
}

void CMonitorDialogs::ShowFind() {
    // The QPointer is null after a close deleted the dialog, so a new one is made, seeded with the
    // page's last search text.
    if (findDialog_ == nullptr) {
        findDialog_ = new CFindDlg(&frame_, ToQ(frame_.Engine().Debug().LastSearchText()));
        // Closing forgets the dialog; the next Find opens a new one with the last text.
        findDialog_->setAttribute(Qt::WA_DeleteOnClose);
        connect(findDialog_, &CFindDlg::findNextRequested, this, &CMonitorDialogs::FindNext);
    }
    // For a dialog that is already open, show, raise and activateWindow bring it back to the front
    // with its text kept.
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

void CMonitorDialogs::FindNext() {
    if (findDialog_ == nullptr) {
        return;
    }
    // Searches with the dialog's current text, direction and case setting; an empty optional means
    // no match.
    std::optional<int> row =
        frame_.Engine().Debug().FindNext(WideString(findDialog_->SearchText().toStdU16String()),
                                         findDialog_->Down(), findDialog_->MatchCase());
    if (!row) {
        frame_.Host().ShowMessageBox(LoadProductString(DebugMessagePage::kNotFoundTextId),
                                     MonitorTitle(), BoxIcon::Warning, BoxButtons::Ok, true);
        return;
    }
    MoveFindDialogOffRow(*row);
}

void CMonitorDialogs::MoveFindDialogOffRow(int row) {
    CListPageView* view = frame_.View().PageView(Tab::Debug);
    if (view == nullptr || findDialog_ == nullptr) {
        return;
    }
    // A row with no valid visual rectangle leaves the dialog where it is.
    QRect cell = view->visualRect(view->ViewIndex(row));
    if (!cell.isValid()) {
        return;
    }
    QPoint topLeft = view->viewport()->mapToGlobal(QPoint(0, cell.top()));
    // The row rectangle in global coordinates, the whole viewport wide: a cell at global top 300
    // and 20 high in a 600 wide viewport at x 50 gives left 50, top 300, right 650, bottom 320.
    FindDialogPlacement::Rect rowRect{topLeft.x(), topLeft.y(),
                                      topLeft.x() + view->viewport()->width(),
                                      topLeft.y() + cell.height()};
    QRect frame = findDialog_->frameGeometry();
    FindDialogPlacement::Rect dialogRect{frame.left(), frame.top(), frame.left() + frame.width(),
                                         frame.top() + frame.height()};
    QScreen* screen = findDialog_->screen();
    // Height 0 when the dialog has no screen.
    int screenHeight = screen != nullptr ? screen->geometry().height() : 0;
    int captionButton = findDialog_->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // NewTop gives a top only when the dialog must move; the dialog then moves vertically and
    // keeps its left edge.
    if (std::optional<int> top =
            FindDialogPlacement::NewTop(rowRect, dialogRect, captionButton, screenHeight)) {
        findDialog_->move(frame.left(), *top);
    }
}

// New messages and refreshes change the list while a detail dialog is open on it.
void CMonitorDialogs::FollowList(CSteppedDialog& dialog, Tab tab) {
    // A tab with no model connects nothing. Qt drops the connection when the dialog is destroyed,
    // so it lasts as long as the dialog.
    if (CListPageModel* model = frame_.View().PageModel(tab)) {
        connect(model, &CListPageModel::rowsChanged, &dialog, &CSteppedDialog::ListChanged);
    }
}

void CMonitorDialogs::ShowMessage(int /*row*/) {
    // The row argument is unused; the dialog takes its message from the page list, and a false
    // Open skips exec.
    CMessageDlg dialog(frame_.Engine().Debug(), &frame_);
    FollowList(dialog, Tab::Debug);
    if (dialog.Open()) {
        dialog.exec();
    }
}

void CMonitorDialogs::ShowAsyncProcess(int /*row*/) {
    CAsyncProcessDlg dialog(frame_.Engine().Async(), &frame_, options_.xmlLimits);
    FollowList(dialog, Tab::Async);
    if (dialog.Open()) {
        dialog.exec();
    }
}

}  // namespace farweave
