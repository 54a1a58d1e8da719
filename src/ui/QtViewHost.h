#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "session/ViewHost.h"

class QMessageBox;
class QWidget;

namespace farweave {

// One message box as the engine asks for it.
struct BoxRequest {
    QString text;
    QString caption;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    bool ownedByView = true;
};

// The ViewHost of the Qt window layer. Calls from the UI thread act at once; calls from the
// engine's workers are queued to the UI thread and wait there until they have run, except that
// once BeginShutdown has been called no worker waits any more: pending and new calls are
// refused, open boxes of workers close with their default answer.
class QtViewHost : public QObject, public ViewHost {
  public:
    // What the host acts on; the main frame, or a test double. Every call comes on the UI thread.
    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void ApplyTitle(const QString& title) = 0;
        virtual void ApplyStatusText(const QString& text) = 0;
        virtual void ApplyPageArea(PageArea area) = 0;
        // A second line under the no-connection text (when it was lost, the next attempt);
        // empty hides it.
        virtual void ApplyConnectionDetail(const QString& /*detail*/) {}
        // Where the session stands; the first try under way offers no "Reconnect now".
        virtual void ApplySessionState(SessionState /*state*/) {}
        virtual void RequestQuit() = 0;
        // Debug messages wait in the engine's queue; apply them now.
        virtual void DrainDebugMessages() = 0;
        // The window that owns the boxes marked ownedByView.
        virtual QWidget* BoxOwner() = 0;
        // A long exchange's replies so far; (0, 0) when it ended.
        virtual void ApplyProgress(std::uint64_t /*answered*/, std::uint64_t /*requests*/) {}
        // A command run in the background ended: the commands' states may have changed.
        virtual void ApplyCommandEnded() {}
    };

    // Answers boxes without showing them (tests); runs on the UI thread.
    using BoxResponder = std::function<BoxAnswer(const BoxRequest&)>;

    // Without a sink until a window attaches itself; calls meanwhile reach no window.
    explicit QtViewHost(BoxResponder responder = {});
    QtViewHost(Sink& sink, BoxResponder responder = {});
    // UI thread; null detaches.
    void AttachSink(Sink* sink);
    ~QtViewHost() override;
    QtViewHost(const QtViewHost&) = delete;
    QtViewHost& operator=(const QtViewHost&) = delete;

    void SetTitle(const WideString& title) override;
    void SetStatusText(const WideString& text) override;
    BoxAnswer ShowMessageBox(const WideString& text, const WideString& caption, BoxIcon icon,
                             BoxButtons buttons, bool ownedByView) override;
    void PostQuit() override;
    void ShowPageArea(PageArea area) override;
    bool RunOnUi(const std::function<void()>& work) override;
    void DebugMessagesQueued() override;
    void CommandEnded() override;
    // The session's state and a long exchange's progress reach the window from here.
    void OnSessionEvent(const SessionEvent& event) override;
    // The line under the no-connection text, with times in the locale's time format.
    static QString ConnectionStatusLine(const SessionStateChanged& status);

    // Any thread: the line shown under the no-connection text; empty for none. Dropped once
    // shutdown has begun.
    void SetConnectionDetail(const QString& detail);

    // UI thread, before the engine joins its workers.
    void BeginShutdown();
    bool ShuttingDown() const;
    bool QuitPosted() const { return quitPosted_; }

    // A box configured as asked: caption, plain text, icon, buttons and owner; not shown.
    static std::unique_ptr<QMessageBox> BuildMessageBox(const BoxRequest& request, QWidget* owner);
    // The answer of a box closed with a standard button.
    static BoxAnswer AnswerOf(int standardButton, BoxButtons buttons);
    // What a box that could not be shown or was cut short by shutdown answers.
    static BoxAnswer DefaultAnswer(BoxButtons buttons);

  private:
    struct Call;

    bool OnUiThread() const;
    void ShowProgress(std::uint64_t answered, std::uint64_t requests);
    void ShowSessionState(const SessionStateChanged& status);
    // Runs work on the UI thread and waits for it; false when shutdown refused it.
    bool Deliver(const std::function<void()>& work);
    void RunQueued(const std::shared_ptr<Call>& call, const std::function<void()>& work);
    BoxAnswer ShowBoxOnUi(const BoxRequest& request);
    BoxAnswer ShowBoxForWorker(const BoxRequest& request);
    void OpenWorkerBox(const std::shared_ptr<Call>& call, const BoxRequest& request);

    Sink* sink_ = nullptr;
    BoxResponder responder_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool shutdown_ = false;
    std::atomic<bool> quitPosted_{false};
    // Boxes shown for workers that are still open; closed at shutdown.
    std::vector<QPointer<QMessageBox>> workerBoxes_;
};

}  // namespace farweave
