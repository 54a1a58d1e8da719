/*
 * Builds View > Values and keeps one value-format setting in step with it: two checkable toggles
 * and three mutually exclusive time formats. The options are read from the stored settings at
 * start, handed to every tab's page model, and stored again as one packed number whenever an
 * action of the submenu is triggered. SetOptions carries options to the checks; ReadActions
 * carries the checks back to the options.
 */
#include "ui/CValueFormatMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "ui/CListPageModel.h"
#include "ui/CMainFrame.h"
#include "ui/CMonitorView.h"
#include "ui/QtText.h"
#include "ui/WindowSettings.h"

namespace farweave {

namespace {

QString MenuText(unsigned id) {
    return ToQ(LoadProductString(id));
}

}  // namespace

CValueFormatMenu::CValueFormatMenu(CMainFrame& frame, SettingsBackend& backend)
    : QObject(&frame), frame_(frame), backend_(backend) {
    QMenu* values = nullptr;
    for (QAction* top : frame.menuBar()->actions()) {
        // The View menu is found by its visible text, not by an object name.
        if (top->menu() != nullptr && top->text() == QStringLiteral("&View")) {
            values = top->menu()->addMenu(MenuText(StringId::ValuesMenu));
        }
    }
    if (values == nullptr) {
        // Without a View menu the actions live in an unattached menu, so the accessors and the
        // stored setting still work.
        values = new QMenu(&frame);
    }
    values->setObjectName(QStringLiteral("ValuesMenu"));
    separators_ = values->addAction(MenuText(StringId::ThousandsSeparators));
    separators_->setCheckable(true);
    byteUnits_ = values->addAction(MenuText(StringId::BytesInUnits));
    byteUnits_->setCheckable(true);
    values->addSeparator();
    // The group makes the three time formats exclusive: checking one unchecks the others.
    auto* group = new QActionGroup(values);
    const unsigned names[] = {StringId::TimesAsLocale, StringId::TimesAsIso,
                              StringId::TimesAsIsoMilliseconds};
    for (int i = 0; i < 3; ++i) {
        times_[i] = values->addAction(MenuText(names[i]));
        times_[i]->setCheckable(true);
        group->addAction(times_[i]);
    }
    // With nothing stored, the default-constructed options stand and are applied as they are.
    if (std::optional<std::int32_t> stored =
            WindowSettings(backend_).Number(WindowSettings::kValueFormatName)) {
        options_ = ValueFormat::Unpack(*stored);
    }
    SetOptions(options_);
    for (QAction* action : values->actions()) {
        // Whichever action fires, every check is read back and the whole set is stored.
        connect(action, &QAction::triggered, this, [this] {
            ReadActions();
            WindowSettings(backend_).SetNumber(WindowSettings::kValueFormatName,
                                               ValueFormat::Pack(options_));
        });
    }
}

QAction* CValueFormatMenu::TimesAction(ValueFormat::Times times) const {
    return times_[static_cast<int>(times)];
}

void CValueFormatMenu::SetOptions(const ValueFormat::Options& options) {
    options_ = options;
    separators_->setChecked(options.separators);
    byteUnits_->setChecked(options.byteUnits);
    TimesAction(options.times)->setChecked(true);
    Apply();
}

void CValueFormatMenu::ReadActions() {
    ValueFormat::Options options;
    options.separators = separators_->isChecked();
    options.byteUnits = byteUnits_->isChecked();
    for (int i = 0; i < 3; ++i) {
        if (times_[i]->isChecked()) {
            // The exclusive group leaves at most one checked; if none is, times keeps the Options
            // default.
            options.times = static_cast<ValueFormat::Times>(i);
        }
    }
    options_ = options;
    Apply();
}

void CValueFormatMenu::Apply() {
    for (Tab tab : kTabs) {
        frame_.View().PageModel(tab)->SetValueFormat(options_);
    }
}

}  // namespace farweave
