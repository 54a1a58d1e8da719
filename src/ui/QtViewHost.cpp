/*
 * Carries the engine's view requests to a Qt window on the UI thread. A request made on the UI
 * thread runs inline; from another thread, Deliver queues it to this object's thread and blocks
 * until it has run, while progress, session state, command-ended and debug-message notices are
 * queued without waiting. Message boxes for workers are shown without exec() and wake the waiting
 * worker from their finished signal. One mutex and condition variable guard the shutdown flag and
 * each pending Call, so BeginShutdown can release every waiting worker at once with a refusal or a
 * default answer.
 */
#include "ui/QtViewHost.h"

#include <QDateTime>
#include <QLocale>

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <utility>
#include <variant>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "session/SessionStateText.h"
#include "ui/QtText.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

// The same copy as ToQ; the core's UTF-16 text needs no conversion.
QString ToQString(const WideString& text) {
    return QString::fromStdU16String(text.Text());
}

QMessageBox::Icon QtIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Stop:
            return QMessageBox::Critical;
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::None:
            break;
    }
    // BoxIcon::None, and any value the switch does not list, shows no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons QtButtons(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case BoxButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case BoxButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case BoxButtons::Ok:
            break;
    }
    // Ok, and any value the switch does not list, shows the single Ok button.
    return QMessageBox::Ok;
}

}  // namespace

// Shared through shared_ptr by the waiting worker and the queued lambda, so it outlives whichever
// side finishes last; every field is read and written under mutex_.
struct QtViewHost::Call {
    bool running = false;
    bool done = false;
    // The worker gave up waiting (shutdown); the work must not run any more.
    bool abandoned = false;
    BoxAnswer answer = BoxAnswer::Ok;
};

QtViewHost::QtViewHost(BoxResponder responder) : responder_(std::move(responder)) {}

QtViewHost::QtViewHost(Sink& sink, BoxResponder responder)
    : sink_(&sink), responder_(std::move(responder)) {}

void QtViewHost::AttachSink(Sink* sink) {
    sink_ = sink;
}

QtViewHost::~QtViewHost() {
    // Wakes any worker still blocked in Deliver or a box wait before the object goes away.
    BeginShutdown();
}

bool QtViewHost::OnUiThread() const {
    return QThread::currentThread() == thread();
}

bool QtViewHost::ShuttingDown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shutdown_;
}

void QtViewHost::BeginShutdown() {
    std::vector<QPointer<QMessageBox>> boxes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdown_ = true;
        // The list is taken and emptied under the lock, so the boxes are touched only after it is
        // released; a box's finished handler takes mutex_ as well.
        boxes.swap(workerBoxes_);
    }
    changed_.notify_all();
    for (const QPointer<QMessageBox>& box : boxes) {
        // A null QPointer is a box already closed and deleted through WA_DeleteOnClose.
        if (box) {
            box->deleteLater();
            box->hide();
        }
    }
}

bool QtViewHost::Deliver(const std::function<void()>& work) {
    // On the UI thread the work runs inline; queuing it and waiting would block the very loop that
    // has to run it.
    if (OnUiThread()) {
        work();
        return true;
    }
    auto call = std::make_shared<Call>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Refused before queuing, so no lambda referring to this frame is posted once shutdown has
        // begun.
        if (shutdown_) {
            return false;
        }
    }
    // The work refers to the worker's stack: it runs only while the worker still waits for it.
    QMetaObject::invokeMethod(
        this, [this, call, &work] { RunQueued(call, work); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    // Wakes when the work is done, or on shutdown if it has not started; while it runs the worker
    // keeps waiting even after shutdown, because the work reads the worker's stack.
    changed_.wait(lock, [&] { return call->done || (shutdown_ && !call->running); });
    if (!call->done) {
        // Marks the call so that a RunQueued still in the queue skips the work instead of touching
        // a frame that has returned.
        call->abandoned = true;
        return false;
    }
    return true;
}

void QtViewHost::RunQueued(const std::shared_ptr<Call>& call, const std::function<void()>& work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under the lock the worker waits on, so the work either starts before the worker
        // can give up or never starts.
        if (call->abandoned || shutdown_) {
            call->abandoned = true;
            changed_.notify_all();
            return;
        }
        // Seen by the worker's wait predicate: from here shutdown alone no longer releases it,
        // only done does.
        call->running = true;
    }
    work();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call->running = false;
        call->done = true;
    }
    changed_.notify_all();
}

void QtViewHost::SetTitle(const WideString& title) {
    QString text = ToQString(title);
    // The reference captures live long enough: Deliver returns only after the work has run or been
    // refused.
    Deliver([&] {
        if (sink_ != nullptr) {
            sink_->ApplyTitle(text);
        }
    });
}

void QtViewHost::SetStatusText(const WideString& text) {
    QString status = ToQString(text);
    Deliver([&] {
        if (sink_ != nullptr) {
            sink_->ApplyStatusText(status);
        }
    });
}

void QtViewHost::ShowPageArea(PageArea area) {
    Deliver([&] {
        if (sink_ != nullptr) {
            sink_->ApplyPageArea(area);
        }
    });
}

void QtViewHost::SetConnectionDetail(const QString& detail) {
    // A call made during shutdown returns here at once without queuing anything.
    if (ShuttingDown()) {
        return;
    }
    Deliver([&] {
        if (sink_ != nullptr) {
            sink_->ApplyConnectionDetail(detail);
        }
    });
}

bool QtViewHost::RunOnUi(const std::function<void()>& work) {
    return Deliver(work);
}

void QtViewHost::PostQuit() {
    // Set before the lambda is queued, so QuitPosted is true at once while the quit request still
    // waits in the event loop.
    quitPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (sink_ != nullptr) {
                sink_->RequestQuit();
            }
        },
        Qt::QueuedConnection);
}

void QtViewHost::ShowProgress(std::uint64_t answered, std::uint64_t requests) {
    if (ShuttingDown()) {
        return;
    }
    // Queued, not waited for: progress must never slow the exchange it reports on.
    QMetaObject::invokeMethod(
        this,
        [this, answered, requests] {
            // Checked again when run, since shutdown may have begun after the progress was queued.
            if (!ShuttingDown() && sink_ != nullptr) {
                sink_->ApplyProgress(answered, requests);
            }
        },
        Qt::QueuedConnection);
}

QString QtViewHost::ConnectionStatusLine(const SessionStateChanged& status) {
    const QLocale locale;
    // Turns a time point into a local time of day, via milliseconds since the epoch, for
    // ConnectionStatusText to embed.
    auto clock = [&](SessionStateChanged::TimePoint at) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
        QString text =
            locale.toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::LongFormat);
        return WideString(text.toStdU16String());
    };
    return ToQString(ConnectionStatusText(status, clock));
}

void QtViewHost::OnSessionEvent(const SessionEvent& event) {
    // Any other kind of session event is ignored here.
    if (const auto* state = std::get_if<SessionStateChanged>(&event)) {
        ShowSessionState(*state);
    } else if (const auto* progress = std::get_if<ExchangeProgress>(&event)) {
        ShowProgress(progress->answered, progress->requests);
    }
}

void QtViewHost::ShowSessionState(const SessionStateChanged& status) {
    if (ShuttingDown()) {
        return;
    }
    // The line is built on the calling thread and held by value in the lambda, so the queued call
    // keeps no reference to status.
    auto apply = [this, detail = ConnectionStatusLine(status), state = status.state] {
        if (!ShuttingDown() && sink_ != nullptr) {
            sink_->ApplyConnectionDetail(detail);
            sink_->ApplySessionState(state);
        }
    };
    if (OnUiThread()) {
        apply();
        return;
    }
    // Queued, not waited for: an observer never blocks the engine thread that tells it. What
    // that thread shows next is queued behind it, so the order holds.
    QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection);
}

void QtViewHost::CommandEnded() {
    if (ShuttingDown()) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!ShuttingDown() && sink_ != nullptr) {
                sink_->ApplyCommandEnded();
            }
        },
        Qt::QueuedConnection);
}

void QtViewHost::DebugMessagesQueued() {
    if (ShuttingDown()) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!ShuttingDown()) {
                if (sink_ != nullptr) {
                    sink_->DrainDebugMessages();
                }
            }
        },
        Qt::QueuedConnection);
}

BoxAnswer QtViewHost::ShowMessageBox(const WideString& text, const WideString& caption,
                                     BoxIcon icon, BoxButtons buttons, bool ownedByView) {
    BoxRequest request{ToQString(text), ToQString(caption), icon, buttons, ownedByView};
    if (OnUiThread()) {
        return ShowBoxOnUi(request);
    }
    if (responder_) {
        // Preset to the default, which stays the answer when shutdown refuses the delivery.
        BoxAnswer answer = DefaultAnswer(buttons);
        Deliver([&] { answer = responder_(request); });
        return answer;
    }
    return ShowBoxForWorker(request);
}

BoxAnswer QtViewHost::ShowBoxOnUi(const BoxRequest& request) {
    if (ShuttingDown()) {
        // No box opens once shutdown has begun; the caller gets the answer Escape would give.
        return DefaultAnswer(request.buttons);
    }
    if (responder_) {
        return responder_(request);
    }
    auto box = BuildMessageBox(
        request, request.ownedByView && sink_ != nullptr ? sink_->BoxOwner() : nullptr);
    return AnswerOf(box->exec(), request.buttons);
}

// A worker's box is opened without a nested event loop: the UI thread stays free to close the
// program, which answers the box itself.
BoxAnswer QtViewHost::ShowBoxForWorker(const BoxRequest& request) {
    auto call = std::make_shared<Call>();
    // Preset so the early return, and a wait ended by shutdown, give the default answer.
    call->answer = DefaultAnswer(request.buttons);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutdown_) {
            return call->answer;
        }
    }
    QMetaObject::invokeMethod(
        this, [this, call, request] { OpenWorkerBox(call, request); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    // The request is copied into the lambda and nothing refers to the worker's stack, so unlike
    // Deliver shutdown alone releases the worker.
    changed_.wait(lock, [&] { return call->done || shutdown_; });
    return call->done ? call->answer : DefaultAnswer(request.buttons);
}

void QtViewHost::OpenWorkerBox(const std::shared_ptr<Call>& call, const BoxRequest& request) {
    // A box queued before shutdown but reached after it is never opened; its worker has already
    // been released.
    if (ShuttingDown()) {
        return;
    }
    QMessageBox* box =
        BuildMessageBox(request,
                        request.ownedByView && sink_ != nullptr ? sink_->BoxOwner() : nullptr)
            .release();
    // The box deletes itself when closed, which turns its QPointer in workerBoxes_ null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Application-modal without exec(): input to other windows is blocked, yet no nested loop runs
    // on the UI thread.
    box->setWindowModality(Qt::ApplicationModal);
    BoxButtons buttons = request.buttons;
    connect(box, &QMessageBox::finished, this, [this, call, box, buttons](int result) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // finished() carries the button for standard buttons; a closed box has none.
            QAbstractButton* clicked = box->clickedButton();
            // Example: clicking No gives QMessageBox::No and so the answer No; with no clicked
            // button the finished result is passed on as it is.
            int standard = clicked != nullptr ? box->standardButton(clicked) : result;
            call->answer = AnswerOf(standard, buttons);
            call->done = true;
        }
        changed_.notify_all();
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded under the lock because BeginShutdown swaps this list out under it.
        workerBoxes_.emplace_back(box);
    }
    // show() returns at once; the answer arrives later through finished.
    box->show();
}

std::unique_ptr<QMessageBox> QtViewHost::BuildMessageBox(const BoxRequest& request,
                                                         QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(request.caption);
    // Texts like "/r<server>:<port>" must never be taken for markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(request.text);
    box->setIcon(QtIcon(request.icon));
    box->setStandardButtons(QtButtons(request.buttons));
    // A question may be destructive (stop every process): Enter must never say yes to it.
    switch (request.buttons) {
        case BoxButtons::YesNo:
        case BoxButtons::YesNoCancel:
            box->setDefaultButton(QMessageBox::No);
            break;
        case BoxButtons::Ok:
        case BoxButtons::OkCancel:
            box->setDefaultButton(QMessageBox::Ok);
            break;
    }
    return box;
}

BoxAnswer QtViewHost::AnswerOf(int standardButton, BoxButtons buttons) {
    switch (standardButton) {
        case QMessageBox::Ok:
            return BoxAnswer::Ok;
        case QMessageBox::Yes:
            return BoxAnswer::Yes;
        case QMessageBox::No:
            return BoxAnswer::No;
        case QMessageBox::Cancel:
            return BoxAnswer::Cancel;
        default:
            // The close box: what Escape would give.
            return buttons == BoxButtons::Ok      ? BoxAnswer::Ok
                   : buttons == BoxButtons::YesNo ? BoxAnswer::No
                                                  : BoxAnswer::Cancel;
    }
}

// Only the Ok and YesNo sets lack a Cancel button, so they fall back to Ok and No.
BoxAnswer QtViewHost::DefaultAnswer(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
            return BoxAnswer::Ok;
        case BoxButtons::YesNo:
            return BoxAnswer::No;
        case BoxButtons::OkCancel:
        case BoxButtons::YesNoCancel:
            break;
    }
    return BoxAnswer::Cancel;
}

}  // namespace farweave
