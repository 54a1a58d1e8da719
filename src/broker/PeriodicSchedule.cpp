/*
 * Simulates the broker's periodic processes. Each has a path, a period, a run length and a next
 * start, and is found through a case-folded key in index_. AdvanceTo moves every process to the
 * given time through Step. Step first ends a finished or stopped run, then counts the starts that
 * fell due instead of replaying them, leaving at most the last run going. Apply carries out start,
 * stop, enable and disable requests on the same records, and FlagsOf turns their state and the
 * global allDisabled_ switch into status bits.
 */
#include "broker/PeriodicSchedule.h"

#include <algorithm>
#include <array>

#include "broker/SimClock.h"

namespace farweave {

namespace {

// The stop request and the stopping phase each last this long, so a stop takes two seconds from
// request to idle.
constexpr std::int64_t kStopPhaseMicros = kSimSecond;

const std::array<const char16_t*, 12> kAreas = {
    u"Billing",  u"Inventory", u"Reports", u"Archive",   u"Payroll", u"Customers",
    u"Shipping", u"Audit",     u"Finance", u"Warehouse", u"Orders",  u"Reports\\Monthly"};
const std::array<const char16_t*, 14> kNames = {
    u"nightly", u"hourly", u"cleanup", u"export", u"import", u"reconcile", u"reindex",
    u"summary", u"backup", u"purge",   u"notify", u"sync",   u"close",     u"rollup"};
const std::array<std::int64_t, 6> kPeriodsSeconds = {60, 300, 900, 3600, 4 * 3600, 86400};

}  // namespace

PeriodicSchedule::PeriodicSchedule(std::uint64_t seed) : random_(seed) {}

// Only ASCII A-Z are folded, so only those letters match regardless of case; every other character
// must match exactly.
std::u16string PeriodicSchedule::Key(std::u16string_view path) {
    std::u16string key(path);
    for (auto& c : key) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return key;
}

SimPeriodicProcess& PeriodicSchedule::Add(std::u16string path, std::int64_t nowMicros) {
    SimPeriodicProcess process;
    process.path = std::move(path);
    process.periodMicros = random_.Pick(kPeriodsSeconds) * kSimSecond;
    process.runMicros = random_.Between(1, 8) * kSimSecond;
    // The first start falls between one second and one period after now, which spreads out the
    // initial starts.
    process.nextMicros =
        nowMicros + random_.Between(1, process.periodMicros / kSimSecond) * kSimSecond;
    static const std::uint32_t kVersionWeights[3] = {1, 1, 2};
    process.legacyVersion = static_cast<std::uint8_t>(random_.Weighted(kVersionWeights, 3));
    index_.emplace(Key(process.path), processes_.size());
    processes_.push_back(std::move(process));
    return processes_.back();
}

void PeriodicSchedule::Populate(int count, std::int64_t nowMicros) {
    for (int i = 0; i < count && processes_.size() < kMaxProcesses; ++i) {
        std::u16string path = u"C:\\Processes\\";
        path += random_.Pick(kAreas);
        path += u'\\';
        path += random_.Pick(kNames);
        std::u16string unique = path;
        // A clashing name gets _2, _3 and so on before the extension, checked with the same key
        // lookups use: Billing\nightly.prc, then Billing\nightly_2.prc.
        for (int n = 2; index_.count(Key(unique + u".prc")) != 0; ++n) {
            unique = path + u'_';
            for (char c : std::to_string(n)) {
                unique += static_cast<char16_t>(c);
            }
        }
        SimPeriodicProcess& process = Add(unique + u".prc", nowMicros);
        if (random_.Chance(0.8)) {
            // It has run before: last start one period before the next.
            process.lastStartMicros = process.nextMicros - process.periodMicros;
            process.lastEvaluationMicros = process.runMicros;
            process.evaluations = static_cast<std::uint32_t>(random_.Between(1, 5000));
        }
        process.disabled = random_.Chance(0.1);
    }
}

void PeriodicSchedule::StartRun(SimPeriodicProcess& process, std::int64_t atMicros) const {
    process.running = true;
    process.lastStartMicros = atMicros;
    process.runEndsMicros = atMicros + process.runMicros;
}

// Moves one process to nowMicros. Runs are shorter than the period, so the runs that fall in
// a long step can be counted instead of replayed one by one.
void PeriodicSchedule::Step(SimPeriodicProcess& process, std::int64_t nowMicros) const {
    std::int64_t idleSince = 0;
    if (process.running) {
        // A stop request becomes the stopping phase one second later; in a long step both ifs can
        // fire in the same call.
        if (process.stopPhase == SimPeriodicProcess::kStopRequested &&
            process.stopPhaseEndsMicros <= nowMicros) {
            process.stopPhase = SimPeriodicProcess::kStopping;
            process.stopPhaseEndsMicros += kStopPhaseMicros;
        }
        if (process.stopPhase == SimPeriodicProcess::kStopping &&
            process.stopPhaseEndsMicros <= nowMicros) {
            process.running = false;
            process.stopPhase = SimPeriodicProcess::kNotStopping;
            // A stopped run's evaluation time runs from its start to the end of the stopping
            // phase.
            process.lastEvaluationMicros = process.stopPhaseEndsMicros - process.lastStartMicros;
            ++process.evaluations;
            idleSince = process.stopPhaseEndsMicros;
        } else if (process.stopPhase == SimPeriodicProcess::kNotStopping &&
                   process.runEndsMicros <= nowMicros) {
            process.running = false;
            process.lastEvaluationMicros = process.runMicros;
            ++process.evaluations;
            idleSince = process.runEndsMicros;
        }
        if (process.running) {
            return;
        }
    }
    // A run already going finishes above even when the process or the whole schedule is disabled;
    // only new starts are held back. nextMicros 0 marks a process with no schedule.
    if (allDisabled_ || process.disabled || process.nextMicros == 0) {
        return;
    }
    // Starts that fell while the run was still going are skipped, not queued. Example: period 60
    // s, next at 100 s, idle since 250 s: missed = 150 / 60 + 1 = 3, so next becomes 280 s.
    if (process.nextMicros < idleSince) {
        const std::int64_t missed = (idleSince - process.nextMicros) / process.periodMicros + 1;
        process.nextMicros += missed * process.periodMicros;
    }
    if (process.nextMicros > nowMicros) {
        return;
    }
    // Example: next 280 s, period 60 s, now 399 s: starts = 119 / 60 + 1 = 2, so the last start is
    // at 340 s and the next at 400 s. The earlier start only adds to evaluations. The run starting
    // at 340 s lasts 1 to 8 s, so it has ended by now; it counts too and the process is idle
    // again.
    const std::int64_t starts = (nowMicros - process.nextMicros) / process.periodMicros + 1;
    const std::int64_t lastStart = process.nextMicros + (starts - 1) * process.periodMicros;
    process.nextMicros = lastStart + process.periodMicros;
    process.evaluations += static_cast<std::uint32_t>(starts - 1);
    if (starts > 1) {
        process.lastEvaluationMicros = process.runMicros;
    }
    StartRun(process, lastStart);
    if (process.runEndsMicros <= nowMicros) {
        process.running = false;
        process.lastEvaluationMicros = process.runMicros;
        ++process.evaluations;
    }
}

void PeriodicSchedule::AdvanceTo(std::int64_t nowMicros) {
    for (auto& process : processes_) {
        Step(process, nowMicros);
    }
}

const SimPeriodicProcess* PeriodicSchedule::Find(std::u16string_view path) const {
    const auto it = index_.find(Key(path));
    return it == index_.end() ? nullptr : &processes_[it->second];
}

SimPeriodicProcess* PeriodicSchedule::FindMutable(std::u16string_view path) {
    const auto it = index_.find(Key(path));
    return it == index_.end() ? nullptr : &processes_[it->second];
}

PeriodicSchedule::Outcome PeriodicSchedule::Apply(std::u16string_view path, std::int32_t operation,
                                                  std::int64_t nowMicros) {
    SimPeriodicProcess* process = FindMutable(path);
    switch (operation) {
        case kStart:
            // With the global switch on, start requests are refused, even for known processes.
            if (allDisabled_) {
                return Outcome::kRefused;
            }
            if (process == nullptr) {
                // An unknown path creates a process only if it is non-empty, within
                // kMaxPathLength, free of commas, and there is room.
                if (path.empty() || path.size() > kMaxPathLength ||
                    path.find(u',') != std::u16string_view::npos ||
                    processes_.size() >= kMaxProcesses) {
                    return Outcome::kRefused;
                }
                process = &Add(std::u16string(path), nowMicros);
                // A created process starts now, so its next start is one full period away rather
                // than Add's random offset.
                process->nextMicros = nowMicros + process->periodMicros;
            }
            // Starting a process that is already running is accepted and changes nothing.
            if (!process->running) {
                StartRun(*process, nowMicros);
            }
            return Outcome::kDone;
        case kStop:
            if (process == nullptr) {
                return Outcome::kUnknownProcess;
            }
            // Only a running process that is not already stopping gets a stop request; any other
            // reports done unchanged.
            if (process->running && process->stopPhase == SimPeriodicProcess::kNotStopping) {
                process->stopPhase = SimPeriodicProcess::kStopRequested;
                process->stopPhaseEndsMicros = nowMicros + kStopPhaseMicros;
            }
            return Outcome::kDone;
        case kEnable:
            if (process == nullptr) {
                return Outcome::kUnknownProcess;
            }
            if (process->disabled) {
                process->disabled = false;
                // A start that passed while the process was disabled moves to the first slot after
                // now, as in Step: next 100 s, period 60 s and now 250 s give 280 s.
                if (process->nextMicros != 0 && process->nextMicros <= nowMicros) {
                    const std::int64_t missed =
                        (nowMicros - process->nextMicros) / process->periodMicros + 1;
                    process->nextMicros += missed * process->periodMicros;
                }
            }
            return Outcome::kDone;
        case kDisable:
            if (process == nullptr) {
                return Outcome::kUnknownProcess;
            }
            // Disabling lets a run in progress finish; Step only holds back the next start.
            process->disabled = true;
            return Outcome::kDone;
        default:
            return Outcome::kRefused;
    }
}

std::uint32_t PeriodicSchedule::FlagsOf(const SimPeriodicProcess& process) const {
    std::uint32_t flags = 0;
    if (process.running) {
        flags |= kRunning;
    }
    // A process counts as scheduled when it has a next start and neither its own switch nor the
    // global one disables it.
    if (process.nextMicros != 0 && !process.disabled && !allDisabled_) {
        flags |= kScheduled;
    }
    if (process.stopPhase == SimPeriodicProcess::kStopRequested) {
        flags |= kStopRequested;
    }
    if (process.stopPhase == SimPeriodicProcess::kStopping) {
        flags |= kStoppingFlag;
    }
    if (process.disabled) {
        flags |= kDisabled;
    }
    if (allDisabled_) {
        flags |= kAllDisabled;
    }
    return flags;
}

}  // namespace farweave
