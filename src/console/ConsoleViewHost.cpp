/*
 * Console side of the view host. Worker threads hand it the title, status, page area, session
 * events and message boxes, which it stores under one mutex, then wake the UI thread through an
 * eventfd. The UI thread calls Pump to drain the wake-ups, run the work queued by RunOnUi and
 * learn whether anything changed since the last Pump. It then reads the stored state through the
 * getters. Message boxes are answered at once with no user: they are either printed to boxOutput
 * or kept for TakeBoxes. BeginShutdown, also run by the destructor, makes later Yes/No boxes take
 * their default answer and closes the task queue.
 */
#include "console/ConsoleViewHost.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "session/SessionStateText.h"

namespace farweave {

namespace {

// Local wall-clock time as HH:MM:SS, handed to ConnectionStatusText to format its times; the
// 16-byte buffer holds the 8 characters and the terminator.
WideString ClockText(SessionStateChanged::TimePoint at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm fields{};
    localtime_r(&seconds, &fields);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &fields);
    return WideString::FromUtf8(text);
}

}  // namespace

// The thread that builds the host is taken as the UI thread, and OnSessionEvent compares against
// it. When eventfd fails, wakeFd_ is -1 and Nudge and Pump skip it.
ConsoleViewHost::ConsoleViewHost(bool answerYes, std::FILE* boxOutput)
    : uiThread_(std::this_thread::get_id()),
      answerYes_(answerYes),
      boxOutput_(boxOutput),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ConsoleViewHost::~ConsoleViewHost() {
    BeginShutdown();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

// Each write adds 1 to the eventfd counter. The write is retried only when a signal interrupts it;
// with a non-blocking fd, a full counter just fails.
void ConsoleViewHost::Nudge() {
    if (wakeFd_ < 0) {
        return;
    }
    std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing is lost when this write fails.
    ssize_t written;
    do {
        written = ::write(wakeFd_, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

// The flag is set under the lock, but the nudge comes after the lock is released.
void ConsoleViewHost::MarkChanged() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_ = true;
    }
    Nudge();
}

void ConsoleViewHost::SetTitle(const WideString& title) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        title_ = title;
    }
    MarkChanged();
}

void ConsoleViewHost::SetStatusText(const WideString& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = text;
    }
    MarkChanged();
}

BoxAnswer ConsoleViewHost::ShowMessageBox(const WideString& text, const WideString& caption,
                                          BoxIcon /*icon*/, BoxButtons buttons,
                                          bool /*ownedByView*/) {
    // Both flags are read once under the lock, so a KeepBoxes change made during this call applies
    // only from the next box.
    bool shuttingDown;
    bool keep;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shuttingDown = shuttingDown_;
        keep = keepBoxes_;
    }
    BoxAnswer answer = DefaultAnswer(buttons);
    // A Yes/No box gets Yes only with answerYes_. Once shutting down, every box keeps
    // DefaultAnswer.
    if (!shuttingDown && (buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoCancel)) {
        answer = answerYes_ ? BoxAnswer::Yes : BoxAnswer::No;
    }
    ++boxesShown_;

    std::string line = caption.ToNarrow() + ": " + text.ToNarrow();
    // Trailing line breaks are stripped, so each box ends with exactly the one line break added
    // below.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoCancel) {
        line +=
            answer == BoxAnswer::Yes ? "\n-> Yes (--yes)" : "\n-> No (give --yes to answer Yes)";
    }
    line += '\n';
    if (keep) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // At most kKeptBoxes are kept; the oldest is dropped first.
            if (keptBoxes_.size() >= kKeptBoxes) {
                keptBoxes_.erase(keptBoxes_.begin());
            }
            keptBoxes_.push_back(std::move(line));
            changed_ = true;
        }
        Nudge();
    } else if (boxOutput_ != nullptr) {
        // Two threads printing boxes at once take outputMutex_ in turn, so their lines do not mix.
        std::lock_guard<std::mutex> lock(outputMutex_);
        std::fputs(line.c_str(), boxOutput_);
        std::fflush(boxOutput_);
    }
    return answer;
}

void ConsoleViewHost::KeepBoxes(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    keepBoxes_ = on;
}

std::vector<std::string> ConsoleViewHost::TakeBoxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(keptBoxes_, {});
}

void ConsoleViewHost::PostQuit() {
    quitPosted_ = true;
    Nudge();
}

void ConsoleViewHost::ShowPageArea(PageArea area) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        area_ = area;
    }
    MarkChanged();
}

bool ConsoleViewHost::RunOnUi(const std::function<void()>& work) {
    // The queued work wakes the UI thread through Nudge; the result is whatever tasks_.Run
    // returns.
    return tasks_.Run(work, [this] { Nudge(); });
}

void ConsoleViewHost::DebugMessagesQueued() {
    debugQueued_ = true;
    Nudge();
}

bool ConsoleViewHost::Pump() {
    if (wakeFd_ >= 0) {
        std::uint64_t count;
        // Reads until the non-blocking eventfd is empty. The queued work then runs before changed_
        // is read, so any change it makes counts in this Pump's result.
        while (::read(wakeFd_, &count, sizeof count) > 0) {
        }
    }
    tasks_.RunQueued();
    std::lock_guard<std::mutex> lock(mutex_);
    bool changed = changed_;
    changed_ = false;
    return changed;
}

void ConsoleViewHost::BeginShutdown() {
    {
        // shuttingDown_ is set before the queue closes, so a box raised while closing already gets
        // its default answer.
        std::lock_guard<std::mutex> lock(mutex_);
        shuttingDown_ = true;
    }
    tasks_.Close();
}

ConsoleViewHost::Tally ConsoleViewHost::Counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tally_;
}

bool ConsoleViewHost::ExchangeUnderWay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An exchange is under way while more have started than ended.
    return tally_.exchangesStarted != tally_.exchangesEnded;
}

std::vector<CommandId> ConsoleViewHost::TakeRefusedHere() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(refusedHere_, {});
}

void ConsoleViewHost::OnSessionEvent(const SessionEvent& event) {
    const bool onUiThread = std::this_thread::get_id() == uiThread_;
    std::string connectionText;
    // The connection text is formatted before the lock is taken, then stored with the new state.
    if (const auto* state = std::get_if<SessionStateChanged>(&event)) {
        connectionText = ConnectionStatusText(*state, ClockText).ToNarrow();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, SessionStateChanged>) {
                    tally_.state = e.state;
                    ++tally_.statesTold;
                    connectionText_ = std::move(connectionText);
                } else if constexpr (std::is_same_v<E, ExchangeStarted>) {
                    ++tally_.exchangesStarted;
                } else if constexpr (std::is_same_v<E, ExchangeEnded>) {
                    ++tally_.exchangesEnded;
                    if (e.kind == ExchangeKind::Refresh) {
                        ++tally_.refreshExchangesEnded;
                    }
                } else if constexpr (std::is_same_v<E, CommandRefused>) {
                    // A refusal is recorded only when the event is raised on the UI thread, so
                    // TakeRefusedHere returns just those.
                    if (onUiThread) {
                        refusedHere_.push_back(e.command);
                    }
                } else if constexpr (std::is_same_v<E, ExchangeProgress>) {
                    progressAnswered_ = e.answered;
                    progressRequests_ = e.requests;
                }
            },
            event);
        // Every event marks a change and wakes the loop, including kinds with no branch above.
        changed_ = true;
    }
    Nudge();
}

WideString ConsoleViewHost::Title() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return title_;
}

WideString ConsoleViewHost::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::string ConsoleViewHost::ConnectionText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectionText_;
}

std::string ConsoleViewHost::ProgressText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty until a count of requests is known; 3 of 8 answered gives "3/8 replies".
    if (progressRequests_ == 0) {
        return {};
    }
    return std::to_string(progressAnswered_) + "/" + std::to_string(progressRequests_) + " replies";
}

PageArea ConsoleViewHost::Area() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return area_;
}

}  // namespace farweave
