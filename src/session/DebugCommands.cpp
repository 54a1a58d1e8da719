#include "session/DebugCommands.h"

#include "app/MonitorSettings.h"
#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "session/ViewHost.h"
#include "values/TextFormat.h"

namespace farweave {

DebugMessagePage::Settings DebugCommands::PageSettings() const {
    const MonitorSettings& stored = settings_;
    DebugMessagePage::Settings settings;
    settings.maxMessages = stored.MaxMessages;
    settings.addAtEnd = stored.AddAtEnd != 0;
    settings.filtering = static_cast<std::uint32_t>(stored.Filtering);
    settings.outputToFile = stored.OutputToFile != 0;
    settings.outputFileName = stored.OutputFileName;
    return settings;
}

void DebugCommands::Drain() {
    DebugMessagePage& page = page_;
    if (settings_.DisplayMessages == 0) {
        page.DiscardQueued();
    } else {
        page.DrainQueued(PageSettings());
    }
    // Told once per output file that fails, however many lines are lost, and in the status
    // line: a box would stop the user for every file while the rows stay shown anyway.
    if (auto failed = page.TakeOutputFailure()) {
        host_.SetStatusText(FormatText(LoadProductString(StringId::OutputFileNotWritten), *failed));
    }
}

void DebugCommands::Clear() {
    page_.DiscardQueued();
    page_.ClearList();
}

void DebugCommands::ClearWithFile() {
    page_.DiscardQueued();
    page_.ClearWithFile(settings_.OutputFileName);
}

void DebugCommands::ToggleDisplay() {
    MonitorSettings& stored = settings_;
    stored.DisplayMessages = stored.DisplayMessages != 0 ? 0 : 1;
}

}  // namespace farweave
