#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "session/SessionEvents.h"
#include "values/WideString.h"

namespace farweave {

enum class BoxIcon { None, Stop, Question, Warning, Information };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class BoxAnswer { Ok, Cancel, Yes, No };

// The answer of a box nobody can answer: OK, No to a yes-or-no question, else Cancel.
inline BoxAnswer DefaultAnswer(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
            return BoxAnswer::Ok;
        case BoxButtons::YesNo:
            return BoxAnswer::No;
        default:
            return BoxAnswer::Cancel;
    }
}

// What fills the page area: the pages (the front end shows the tab of its choice), or the
// no-connection text.
enum class PageArea { NoConnection, Pages };

// Everything the engine needs from a user interface. Every call may come from any of the
// engine's threads; a host delivers it to its own UI thread. Once the host has begun to shut
// down it must not block a worker any more (boxes answer their default, RunOnUi returns false),
// so a UI thread joining a worker can never deadlock with it. The engine subscribes its host to
// the session's events: what happened is learnt from them, never from a text shown.
class ViewHost : public SessionObserver {
  public:
    virtual ~ViewHost() = default;

    virtual void SetTitle(const WideString& title) = 0;
    virtual void SetStatusText(const WideString& text) = 0;
    // ownedByView false: a box without owner window, as the version-check box is.
    virtual BoxAnswer ShowMessageBox(const WideString& text, const WideString& caption,
                                     BoxIcon icon, BoxButtons buttons, bool ownedByView) = 0;
    virtual void PostQuit() = 0;
    virtual void ShowPageArea(PageArea area) = 0;
    // Runs work on the UI thread and waits for it; false when it could not run (shutdown).
    virtual bool RunOnUi(const std::function<void()>& work) = 0;
    // Nudge: queued debug messages wait to be drained on the UI thread (DrainDebugMessages).
    virtual void DebugMessagesQueued() = 0;
    // A command that ran in the background has ended (the enabled commands may change).
    virtual void CommandEnded() {}
    // Never blocks: see SessionObserver.
    void OnSessionEvent(const SessionEvent& /*event*/) override {}
};

}  // namespace farweave
