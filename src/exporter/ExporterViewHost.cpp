#include "exporter/ExporterViewHost.h"

#include <utility>

#include "app/ProductTexts.h"
#include "app/StringId.h"

namespace farweave {

ExporterViewHost::ExporterViewHost(std::function<void()> wake)
    : wake_(std::move(wake)),
      connectionErrorCaption_(LoadProductString(StringId::ConnectionError)) {}

ExporterViewHost::~ExporterViewHost() {
    BeginShutdown();
}

void ExporterViewHost::SetTitle(const WideString& /*title*/) {}

// The idle text that ends every exchange comes through here: the worker looks whether a
// refresh cycle ended.
void ExporterViewHost::SetStatusText(const WideString& /*text*/) {
    wake_();
}

BoxAnswer ExporterViewHost::ShowMessageBox(const WideString& /*text*/, const WideString& caption,
                                           BoxIcon /*icon*/, BoxButtons buttons,
                                           bool /*ownedByView*/) {
    if (caption == connectionErrorCaption_) {
        ++connectionErrors_;
        wake_();
    }
    return DefaultAnswer(buttons);
}

void ExporterViewHost::PostQuit() {
    quitPosted_ = true;
    wake_();
}

void ExporterViewHost::ShowPageArea(PageArea /*area*/) {}

bool ExporterViewHost::RunOnUi(const std::function<void()>& work) {
    return tasks_.Run(work, wake_);
}

void ExporterViewHost::DebugMessagesQueued() {
    debugQueued_ = true;
    wake_();
}

void ExporterViewHost::Pump() {
    tasks_.RunQueued();
}

void ExporterViewHost::BeginShutdown() {
    tasks_.Close();
}

}  // namespace farweave
