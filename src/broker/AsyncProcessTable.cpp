/*
 * Simulates a table of asynchronous processes whose states change at times drawn from random_.
 * Each process goes from undefined or waiting to running, then to complete or error, and retires
 * at its next change after that. AdvanceTo applies every change due by a given time, removes
 * retired processes and adds one new process for each, so the count set by Populate is kept. Stop
 * forces a process into error. earliestChangeMicros_ holds the soonest scheduled change, so
 * AdvanceTo can return at once when nothing is due.
 */
#include "broker/AsyncProcessTable.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "broker/SimClock.h"

namespace farweave {

namespace {

std::u16string Number(std::int64_t value) {
    const std::string text = std::to_string(value);
    // The text holds only ASCII digits and '-', so widening each char gives the same UTF-16 text.
    return std::u16string(text.begin(), text.end());
}

const std::array<const char16_t*, 10> kObjects = {
    u"Customer", u"Invoice",  u"SalesOrder", u"Shipment", u"Article",
    u"Supplier", u"Contract", u"Employee",   u"Ledger",   u"PriceList"};
const std::array<const char16_t*, 8> kOperations = {u"Import",   u"Export",       u"Recalculate",
                                                    u"Validate", u"Archive",      u"Merge",
                                                    u"Publish",  u"Rebuild index"};

// Return values are meant to be shown as XML documents: some valid, some with an internal
// DTD, some not well-formed, some plain numbers.
std::u16string ReturnValue(SimRandom& random, const SimAsyncProcess& process) {
    // Drawn before the case is chosen, so each call takes this value even in the case that ignores
    // it.
    const std::u16string rows = Number(random.Between(0, 250000));
    switch (random.Below(5)) {
        case 0:
            return rows;
        case 1:
            return u"<?xml version=\"1.0\"?>\r\n<result>\r\n\t<object>" + process.object +
                   u"</object>\r\n\t<rows>" + rows + u"</rows>\r\n</result>";
        case 2:
            return u"<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                   u"<!DOCTYPE result [\n"
                   u"  <!ELEMENT result (operation, rows, note?)>\n"
                   u"  <!ELEMENT operation (#PCDATA)>\n"
                   u"  <!ELEMENT rows (#PCDATA)>\n"
                   u"  <!ELEMENT note (#PCDATA)>\n"
                   u"  <!ENTITY broker \"Farweave Broker\">\n"
                   u"]>\n"
                   u"<result><operation>" +
                   process.operation + u"</operation><rows>" + rows +
                   u"</rows><note>done by &broker;</note></result>";
        case 3:
            return u"<result><rows>" + rows + u"</rows><status>partial</result>";
        default:
            return u"<?xml version=\"1.0\"?>\n<error code=\"" + Number(random.Between(1, 99)) +
                   u"\">\n\t<text>Lock timeout; retry later</text>\n</error>";
    }
}

std::u16string Message(SimRandom& random, const SimAsyncProcess& process, bool failed) {
    if (failed) {
        return u"Step 1 of 3: read " + process.object + u"; ok\r\nStep 2 of 3: " +
               process.operation + u"; failed\r\nReason: record " +
               Number(random.Between(1, 99999)) + u" is locked by another client;\tgiving up";
    }
    return u"Step 1 of 2: read " + process.object + u"; ok\nStep 2 of 2: " + process.operation +
           u"; " + Number(random.Between(1, 5000)) + u" records;\tok";
}

}  // namespace

AsyncProcessTable::AsyncProcessTable(std::uint64_t seed) : random_(seed) {}

SimAsyncProcess AsyncProcessTable::Make(std::int64_t nowMicros) {
    SimAsyncProcess process;
    process.id = nextId_++;
    process.object = random_.Pick(kObjects);
    process.operation = random_.Pick(kOperations);
    // Undefined and waiting both move to running on the first change.
    process.state = random_.Chance(0.03) ? SimAsyncProcess::kUndefined : SimAsyncProcess::kWaiting;
    // The first change comes 2 to 30 simulated seconds after nowMicros.
    process.nextChangeMicros = nowMicros + random_.Between(2, 30) * kSimSecond;
    // Failure is decided at birth; Finish only reads it.
    process.willFail = random_.Chance(0.15);
    return process;
}

void AsyncProcessTable::Populate(int count, std::int64_t nowMicros) {
    for (int i = 0; i < count; ++i) {
        SimAsyncProcess process = Make(nowMicros);
        // Spread a fresh world over every state: take the process through some phases, then
        // move its whole life back so that now falls inside the phase it has reached.
        const std::uint32_t phase = random_.Below(3);
        std::int64_t phaseStart = nowMicros;
        for (std::uint32_t p = 0; p < phase; ++p) {
            phaseStart = process.nextChangeMicros;
            Change(process);
        }
        // Shifting by back puts phaseStart at or before now and the next change after it. Example:
        // with the first change at now + 10 s, one Change makes the process running with its next
        // change at now + 40 s. back then lies between 10 s and just under 40 s, so the process
        // started up to 30 s ago and changes again within 30 s.
        const std::int64_t back =
            random_.Between(phaseStart - nowMicros, process.nextChangeMicros - nowMicros - 1);
        process.nextChangeMicros -= back;
        // Times still 0 were never reached and stay 0.
        if (process.startMicros != 0) {
            process.startMicros -= back;
        }
        if (process.endMicros != 0) {
            process.endMicros -= back;
        }
        earliestChangeMicros_ = std::min(earliestChangeMicros_, process.nextChangeMicros);
        processes_.emplace(process.id, std::move(process));
    }
}

void AsyncProcessTable::Finish(SimAsyncProcess& process, std::int64_t atMicros) {
    process.state = process.willFail ? SimAsyncProcess::kError : SimAsyncProcess::kComplete;
    process.endMicros = atMicros;
    process.returnValue = ReturnValue(random_, process);
    process.message = Message(random_, process, process.willFail);
    // A finished process stays 60 to 600 seconds before its next change retires it.
    process.nextChangeMicros = atMicros + random_.Between(60, 600) * kSimSecond;
}

bool AsyncProcessTable::Change(SimAsyncProcess& process) {
    // The scheduled time, not the caller's now, stamps the change, so a late AdvanceTo still
    // records when each step was due.
    const std::int64_t at = process.nextChangeMicros;
    switch (process.state) {
        case SimAsyncProcess::kUndefined:
        case SimAsyncProcess::kWaiting:
            process.state = SimAsyncProcess::kRunning;
            process.startMicros = at;
            process.message = u"Started;\twaiting for " + process.object + u" lock";
            // Running lasts 1 to 60 seconds.
            process.nextChangeMicros = at + random_.Between(1, 60) * kSimSecond;
            return true;
        case SimAsyncProcess::kRunning:
            Finish(process, at);
            return true;
        default:
            // Complete and error have no next state; false tells the caller to retire the process.
            return false;
    }
}

void AsyncProcessTable::AdvanceTo(std::int64_t nowMicros) {
    // Nothing is due before the cached earliest change, so the scan is skipped.
    if (nowMicros < earliestChangeMicros_) {
        return;
    }
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> retiredAt;
    for (auto it = processes_.begin(); it != processes_.end();) {
        SimAsyncProcess& process = it->second;
        bool retired = false;
        // A long step can carry one process through several changes in one call.
        while (process.nextChangeMicros <= nowMicros) {
            const std::int64_t at = process.nextChangeMicros;
            if (!Change(process)) {
                retired = true;
                // The retirement time is kept so that the replacement is born at that time.
                retiredAt.push_back(at);
                break;
            }
        }
        if (!retired) {
            earliest = std::min(earliest, process.nextChangeMicros);
        }
        // erase returns the following element, so the loop neither skips nor revisits entries.
        it = retired ? processes_.erase(it) : std::next(it);
    }
    // Each retired process is replaced; after a long step the newcomer is born no earlier than
    // one full life before now, so a jump of hours costs no more than one of minutes.
    constexpr std::int64_t kLongestLife = 12 * 60 * kSimSecond;
    for (std::int64_t at : retiredAt) {
        for (;;) {
            // If the newcomer also retires by now, it is dropped and another is made from its
            // retirement time; each dropped one still used up an id.
            SimAsyncProcess process = Make(std::max(at, nowMicros - kLongestLife));
            bool retired = false;
            while (process.nextChangeMicros <= nowMicros) {
                at = process.nextChangeMicros;
                if (!Change(process)) {
                    retired = true;
                    break;
                }
            }
            // Only a process still alive at now is added, so each retirement adds exactly one
            // process.
            if (!retired) {
                earliest = std::min(earliest, process.nextChangeMicros);
                processes_.emplace(process.id, std::move(process));
                break;
            }
        }
    }
    // The cache becomes the exact minimum over the whole table.
    earliestChangeMicros_ = earliest;
}

bool AsyncProcessTable::Stop(std::int32_t id, std::int64_t nowMicros) {
    const auto it = processes_.find(id);
    if (it == processes_.end()) {
        return false;
    }
    SimAsyncProcess& process = it->second;
    // A finished process cannot be stopped; undefined, waiting and running ones can.
    if (process.state == SimAsyncProcess::kComplete || process.state == SimAsyncProcess::kError) {
        return false;
    }
    // A process stopped before it ran gets the stop time as its start, so start never lies after
    // end.
    if (process.startMicros == 0) {
        process.startMicros = nowMicros;
    }
    process.state = SimAsyncProcess::kError;
    process.endMicros = nowMicros;
    process.returnValue = u"0";
    process.message = u"Stopped on request of a server monitor;\r\nno changes were saved";
    // As after a finish, the process retires 60 to 600 seconds later.
    process.nextChangeMicros = nowMicros + random_.Between(60, 600) * kSimSecond;
    // Lowering the cache is enough here: a cached time earlier than any process's next change only
    // costs one extra scan in AdvanceTo.
    earliestChangeMicros_ = std::min(earliestChangeMicros_, process.nextChangeMicros);
    return true;
}

const SimAsyncProcess* AsyncProcessTable::Find(std::int32_t id) const {
    const auto it = processes_.find(id);
    // The pointer refers into the table, so an AdvanceTo that retires this process invalidates it.
    return it == processes_.end() ? nullptr : &it->second;
}

}  // namespace farweave
