#pragma once

#include <QObject>

#include "ui/ValueFormat.h"

class QAction;

namespace farweave {

class CMainFrame;
class SettingsBackend;

// View > Values: thousands separators, bytes in units, and the time format of every list,
// stored under a value name of the window's own.
class CValueFormatMenu : public QObject {
    Q_OBJECT

  public:
    CValueFormatMenu(CMainFrame& frame, SettingsBackend& backend);

    const ValueFormat::Options& Options() const { return options_; }
    void SetOptions(const ValueFormat::Options& options);
    QAction* SeparatorsAction() const { return separators_; }
    QAction* ByteUnitsAction() const { return byteUnits_; }
    QAction* TimesAction(ValueFormat::Times times) const;

  private:
    void ReadActions();
    void Apply();

    CMainFrame& frame_;
    SettingsBackend& backend_;
    ValueFormat::Options options_;
    QAction* separators_ = nullptr;
    QAction* byteUnits_ = nullptr;
    QAction* times_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace farweave
