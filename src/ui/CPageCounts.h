#pragma once

#include <QObject>

#include <array>
#include <cstdint>

#include "pages/PageCounts.h"

class QLabel;
class QTimer;
class QToolButton;

namespace farweave {

class CMainFrame;

// Counts at a glance: debug messages per level (shown in the list, received since the start)
// on the debug tab and in the status bar, with a toggle per level that hides the level's rows
// in the list without changing what the monitor keeps; asynchronous processes per state on
// their tab; periodic processes running, disabled and failed on theirs. Read again a moment
// after the lists change, so a flood of messages costs one count per moment, not per message.
class CPageCounts : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t kLevelSlots = std::tuple_size_v<PageCounts::Levels>;

    explicit CPageCounts(CMainFrame& frame);

    // The name of a level slot of PageCounts::Levels.
    static QString LevelName(std::size_t slot);

    // Reads the pages and sets every text now.
    void Update();
    QToolButton* LevelToggle(std::size_t slot) const { return levels_[slot]; }
    QLabel* StatusLabel() const { return status_; }
    QLabel* AsyncLabel() const { return async_; }
    QLabel* PeriodicLabel() const { return periodic_; }
    // Bit slot set: the level's rows show in the debug list.
    std::uint32_t ShownLevels() const { return shownLevels_; }

  private:
    void ScheduleUpdate();
    void ApplyLevelToggles();

    CMainFrame& frame_;
    std::array<QToolButton*, kLevelSlots> levels_{};
    QLabel* status_ = nullptr;
    QLabel* async_ = nullptr;
    QLabel* periodic_ = nullptr;
    QTimer* timer_ = nullptr;
    std::uint32_t shownLevels_ = ~std::uint32_t{0};
};

}  // namespace farweave
