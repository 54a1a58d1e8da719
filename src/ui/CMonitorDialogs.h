#pragma once

#include <QObject>
#include <QPointer>

#include "dialogs/XmlRenderer.h"
#include "session/Tab.h"
#include "ui/CDialogBox.h"
#include "ui/CFindDlg.h"
#include "ui/COptionsDlg.h"

namespace farweave {

class CMainFrame;
class CSteppedDialog;

// Puts the dialogs into the frame: Options, Change server, Start, Find, and the two detail
// dialogs opened by a double-click on the debug and asynchronous lists. Owns the find dialog
// while it is open. It must go before the frame does: going, it takes its hooks back.
class CMonitorDialogs : public QObject {
    Q_OBJECT

  public:
    struct Options {
        // The Options dialog's file chooser; the platform's when empty.
        COptionsDlg::FileChooser fileChooser;
        // Boxes of refused fields; a warning box on the dialog when empty.
        CDialogBox::Show fieldBox;
        XmlRenderer::Limits xmlLimits;
    };

    explicit CMonitorDialogs(CMainFrame& frame, Options options = {});
    ~CMonitorDialogs() override;

    // The open find dialog, or none.
    CFindDlg* FindDialog() const { return findDialog_; }

    void ShowOptions();
    void ShowFind();
    void FindNext();
    void ShowMessage(int row);
    void ShowAsyncProcess(int row);

  private:
    void MoveFindDialogOffRow(int row);
    void FollowList(CSteppedDialog& dialog, Tab tab);

    CMainFrame& frame_;
    Options options_;
    QPointer<CFindDlg> findDialog_;
};

}  // namespace farweave
