#pragma once

#include <cstdint>
#include <string>

namespace farweave {

// One simulated asynchronous process: Waiting (or Undefined) -> Running -> Complete or Error,
// then it lingers a while and is retired. Times are world microseconds; 0 means none.
struct SimAsyncProcess {
    enum State { kUndefined = 0, kWaiting = 1, kRunning = 2, kComplete = 3, kError = 4 };

    std::int32_t id = 0;
    std::u16string object;
    std::u16string operation;
    std::int32_t state = kWaiting;
    std::int64_t startMicros = 0;
    std::int64_t endMicros = 0;
    std::int64_t nextChangeMicros = 0;
    std::u16string returnValue;
    std::u16string message;
    bool willFail = false;
};

}  // namespace farweave
