#include "console/ConsoleViewHost.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "app/ProductTexts.h"
#include "app/StringId.h"

namespace farweave {

namespace {

constexpr unsigned kBusyRefreshId = StringId::CannotRefreshClientList;
constexpr unsigned kBusyProcessId = StringId::CannotRefreshPeriodicList;
constexpr unsigned kConnectionErrorId = StringId::ConnectionError;

}  // namespace

ConsoleViewHost::ConsoleViewHost(bool answerYes, std::FILE* boxOutput)
    : uiThread_(std::this_thread::get_id()),
      answerYes_(answerYes),
      boxOutput_(boxOutput),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      busyRefreshText_(LoadProductString(kBusyRefreshId)),
      busyProcessText_(LoadProductString(kBusyProcessId)),
      connectionErrorCaption_(LoadProductString(kConnectionErrorId)) {}

ConsoleViewHost::~ConsoleViewHost() {
    BeginShutdown();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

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
    std::function<WideString()> idleText;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = text;
        idleText = idleText_;
        if (logging_ && std::this_thread::get_id() == uiThread_) {
            statusLog_.push_back(text);
        }
    }
    if (IsBusyText(text)) {
        ++busyRefusals_;
    } else {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastProgress_ = text;
        }
        if (idleText && text == idleText()) {
            ++exchangesEnded_;
        }
    }
    MarkChanged();
}

BoxAnswer ConsoleViewHost::ShowMessageBox(const WideString& text, const WideString& caption,
                                          BoxIcon /*icon*/, BoxButtons buttons,
                                          bool /*ownedByView*/) {
    bool shuttingDown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shuttingDown = shuttingDown_;
    }
    BoxAnswer answer = DefaultAnswer(buttons);
    if (!shuttingDown && (buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoCancel)) {
        answer = answerYes_ ? BoxAnswer::Yes : BoxAnswer::No;
    }
    if (caption == connectionErrorCaption_) {
        ++connectionErrors_;
    }
    ++boxesShown_;

    std::string line = caption.ToNarrow() + ": " + text.ToNarrow();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoCancel) {
        line +=
            answer == BoxAnswer::Yes ? "\n-> Yes (--yes)" : "\n-> No (give --yes to answer Yes)";
    }
    line += '\n';
    if (boxOutput_ != nullptr) {
        std::lock_guard<std::mutex> lock(outputMutex_);
        std::fputs(line.c_str(), boxOutput_);
        std::fflush(boxOutput_);
    }
    return answer;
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
    return tasks_.Run(work, [this] { Nudge(); });
}

void ConsoleViewHost::DebugMessagesQueued() {
    debugQueued_ = true;
    Nudge();
}

bool ConsoleViewHost::Pump() {
    if (wakeFd_ >= 0) {
        std::uint64_t count;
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
        std::lock_guard<std::mutex> lock(mutex_);
        shuttingDown_ = true;
    }
    tasks_.Close();
}

void ConsoleViewHost::StartStatusLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    logging_ = true;
    statusLog_.clear();
}

std::vector<WideString> ConsoleViewHost::TakeStatusLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    logging_ = false;
    return std::move(statusLog_);
}

bool ConsoleViewHost::IsBusyText(const WideString& text) const {
    return text == busyRefreshText_ || text == busyProcessText_;
}

void ConsoleViewHost::SetIdleText(std::function<WideString()> idleText) {
    std::lock_guard<std::mutex> lock(mutex_);
    idleText_ = std::move(idleText);
}

bool ConsoleViewHost::ExchangeUnderWay() const {
    std::function<WideString()> idleText;
    WideString last;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idleText = idleText_;
        last = lastProgress_;
    }
    return !idleText || last != idleText();
}

WideString ConsoleViewHost::Title() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return title_;
}

WideString ConsoleViewHost::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void ConsoleViewHost::ShowProgress(std::uint64_t answered, std::uint64_t requests) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progressAnswered_ = answered;
        progressRequests_ = requests;
    }
    MarkChanged();
}

void ConsoleViewHost::ShowConnectionStatus(const ConnectionStatus& status) {
    auto clock = [](ConnectionStatus::TimePoint at) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
        std::tm fields{};
        localtime_r(&seconds, &fields);
        char text[16];
        std::strftime(text, sizeof text, "%H:%M:%S", &fields);
        return WideString::FromUtf8(text);
    };
    std::string text = ConnectionStatusText(status, clock).ToNarrow();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connectionText_ = std::move(text);
    }
    MarkChanged();
}

std::string ConsoleViewHost::ConnectionText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectionText_;
}

std::string ConsoleViewHost::ProgressText() const {
    std::lock_guard<std::mutex> lock(mutex_);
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
