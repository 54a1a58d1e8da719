#pragma once

#include <cstdint>
#include <string>

namespace farweave {

// One simulated periodic process. Times are world microseconds since 1970 UTC; 0 means none.
struct SimPeriodicProcess {
    enum StopPhase { kNotStopping, kStopRequested, kStopping };

    std::u16string path;
    std::int64_t periodMicros = 0;
    std::int64_t runMicros = 0;  // always shorter than the period
    std::int64_t nextMicros = 0;
    std::int64_t lastStartMicros = 0;
    std::int64_t lastEvaluationMicros = 0;
    std::uint32_t evaluations = 0;
    bool running = false;
    std::int64_t runEndsMicros = 0;
    bool disabled = false;
    StopPhase stopPhase = kNotStopping;
    std::int64_t stopPhaseEndsMicros = 0;
    std::uint8_t legacyVersion = 2;
};

}  // namespace farweave
