/*
 * Turns a configured rate into debug messages. AdvanceTo computes how many are due since the last
 * step and keeps the fraction for later. Make builds each message: it draws a level from the
 * weights and a sender from the client population, then picks a text for that level. NextDueMicros
 * tells the caller how long until the next whole message.
 */
#include "broker/DebugMessageSource.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "broker/WorldSettings.h"

namespace farweave {

namespace {

std::u16string Number(std::uint64_t value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

std::u16string KindName(std::int32_t type) {
    switch (type) {
        case 1:
            return u"Server monitor";
        case 2:
            return u"Log viewer";
        case 3:
            return u"Message type importer";
        case 4:
            return u"COM client";
        default:
            return u"";
    }
}

}  // namespace

DebugMessageSource::DebugMessageSource(std::uint64_t seed) : random_(seed) {}

void DebugMessageSource::Configure(double ratePerSecond,
                                   const std::array<std::uint32_t, 5>& levelWeights) {
    // A NaN or infinite rate becomes 0, which stops generation; every other rate is clamped to [0,
    // kMaxDebugRate].
    rate_ = std::clamp(std::isfinite(ratePerSecond) ? ratePerSecond : 0.0, 0.0,
                       WorldSettings::kMaxDebugRate);
    weights_ = levelWeights;
}

void DebugMessageSource::Restart(std::int64_t nowMicros) {
    lastMicros_ = nowMicros;
    carry_ = 0.0;
}

std::size_t DebugMessageSource::AdvanceTo(std::int64_t nowMicros, const ClientPopulation& clients,
                                          std::vector<DebugMessage>& out, std::size_t maxMessages) {
    // When time stands still or goes back, nothing is made and the carry is left untouched.
    if (nowMicros <= lastMicros_) {
        return 0;
    }
    // Example: rate 2.5/s, 1.3 s elapsed and carry 0.4 give due 3.65: three messages now, 0.65
    // carried.
    const double due = rate_ * static_cast<double>(nowMicros - lastMicros_) / 1e6 + carry_;
    lastMicros_ = nowMicros;
    const double whole = std::floor(due);
    carry_ = due - whole;
    const std::size_t count = static_cast<std::size_t>(whole);
    const std::size_t made = std::min(count, maxMessages);
    for (std::size_t i = 0; i < made; ++i) {
        out.push_back(Make(clients));
    }
    // Messages beyond maxMessages are counted and returned, not carried over.
    return count - made;
}

std::int64_t DebugMessageSource::NextDueMicros() const {
    if (rate_ <= 0.0) {
        return SimClient::kNever;
    }
    // A microsecond late rather than early: rounding must not leave the step one short.
    const double wait = std::ceil((1.0 - carry_) * 1e6 / rate_) + 1.0;
    // Example: rate 2.5/s and carry 0.65 give 0.35 * 1e6 / 2.5 = 140000, so the wait is 140001 µs.
    // The 1e15 cap returns kNever for tiny rates instead of overflowing the sum.
    return wait >= 1e15 ? SimClient::kNever : lastMicros_ + static_cast<std::int64_t>(wait);
}

DebugMessage DebugMessageSource::Make(const ClientPopulation& clients) {
    DebugMessage message;
    message.level = static_cast<std::uint32_t>(random_.Weighted(weights_.data(), weights_.size()));
    // When a client is picked, it supplies the id and name. Otherwise clientId stays 0 and the
    // sender is the broker; an empty population, where Any returns nullptr, lands here too.
    const SimClient* client = random_.Chance(0.85) ? clients.Any(random_) : nullptr;
    if (client != nullptr) {
        message.clientId = client->id;
        message.clientName = client->type == 0 ? client->user : KindName(client->type);
    } else {
        message.clientName = u"Broker";
    }
    // Each message takes the next sequence number, which appears in its text.
    const std::u16string n = Number(++sequence_);
    const std::u16string amount = Number(random_.Between(1, 9999));
    switch (message.level) {
        case 0:
            message.text =
                random_.Chance(0.5)
                    ? u"Transaction " + n + u" committed (" + amount + u" rows)"
                    : u"Message type Order.Create delivered to " + amount + u" subscribers";
            break;
        case 1:
            message.text = random_.Chance(0.7)
                               ? u"Queue \"orders\" holds " + amount + u" messages"
                               : u"Cache refreshed:\tclients=" + amount + u"\tentries=" + n;
            break;
        case 2:
            message.text =
                random_.Chance(0.6)
                    ? u"Slow consumer: " + amount + u" ms behind; message " + n
                    : u"Retrying delivery of message " + n + u"\r\nAttempt 2 of 5;\tnext in 30 s";
            break;
        case 3:
            message.text = u"Could not deliver message " + n + u" to subscriber " + amount +
                           u"\r\nReason: connection reset by peer\r\n\tat Dispatch()\n\tat Send()";
            break;
        // Level 4 and any value above it take the fatal text.
        default:
            message.text = u"Fatal: journal file C:\\Broker\\journal\\" + amount +
                           u".jrn is damaged;\nthe broker stops accepting messages";
            break;
    }
    return message;
}

}  // namespace farweave
