/*
 * Maps page rows to tint categories and tint categories to background colours. Each Source factory
 * returns a lambda that holds a reference to its page and queries it one row at a time, so a
 * Source must not be called after its page is gone. Background blends a fixed hue into the
 * palette's Base colour. It takes a larger share of the hue when the base is dark, meaning its
 * lightness is below 0.5.
 */
#include "ui/RowTints.h"

#include "pages/AsyncProcessPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PageCounts.h"
#include "pages/PeriodicProcessPage.h"

namespace farweave {

namespace {

// How much of the hue goes into the base colour: enough to see, little enough that the
// palette's text stays as legible as on the base.
constexpr double kLightShare = 0.16;
constexpr double kDarkShare = 0.28;
constexpr int kErrorLevel = 3;  // error and fatal messages

QColor Mix(const QColor& base, const QColor& hue, double share) {
    // Linear blend per channel: share 0 gives the base and share 1 gives the hue. For example, a
    // white base and a 0x30 channel (about 0.19) at share 0.16 give 1 + (0.19 − 1) × 0.16 ≈ 0.87.
    auto channel = [share](double from, double to) { return from + (to - from) * share; };
    return QColor::fromRgbF(static_cast<float>(channel(base.redF(), hue.redF())),
                            static_cast<float>(channel(base.greenF(), hue.greenF())),
                            static_cast<float>(channel(base.blueF(), hue.blueF())));
}

}  // namespace

QColor RowTints::Background(Tint tint, const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const bool dark = base.lightnessF() < 0.5;
    const double share = dark ? kDarkShare : kLightShare;
    switch (tint) {
        case kError:
            return Mix(base, QColor(0xe0, 0x30, 0x30), share);
        case kHeld:
            return Mix(base, QColor(0xe0, 0xa0, 0x20), share);
        case kActive:
            // Green, so a running row never reads as a selected one.
            return Mix(base, QColor(0x30, 0xb0, 0x50), share);
        case kNone:
        // kNone and any other value give a default, invalid QColor.
        default:
            return {};
    }
}

RowTints::Source RowTints::Debug(const DebugMessagePage& page) {
    return [&page](int row) {
        std::optional<std::uint32_t> level = page.RowLevel(row);
        // Levels from kErrorLevel up to, but not including, kLevels count as errors. A row with no
        // level, or with a level at or past kLevels, stays untinted.
        return level && *level >= kErrorLevel && *level < DebugMessagePage::kLevels ? kError
                                                                                    : kNone;
    };
}

RowTints::Source RowTints::Periodic(const PeriodicProcessPage& page) {
    return [&page](int row) {
        const PageCounts::PeriodicFlags flags = PageCounts::PeriodicFlagsOf(page, row);
        // Failed outranks disabled, and disabled outranks running.
        return flags.failed ? kError : flags.disabled ? kHeld : flags.running ? kActive : kNone;
    };
}

RowTints::Source RowTints::Async(const AsyncProcessPage& page) {
    return [&page](int row) {
        const AsyncProcessRecord* record = page.RowRecord(row);
        if (record == nullptr || !record->state) {
            return kNone;
        }
        switch (*record->state) {
            case AsyncProcessPage::kError:
                return kError;
            case AsyncProcessPage::kRunning:
                return kActive;
            default:
                return kNone;
        }
    };
}

}  // namespace farweave
