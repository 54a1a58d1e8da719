#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "session/CommandIds.h"
#include "session/ExchangeGate.h"

namespace farweave {

class BrokerConnection;
class BrokerConnectionChannel;

// What a command or a refresh cycle needs of the session around its exchange: the claim on the
// main connection, the connection itself and how its progress and texts are shown.
class ExchangeSite {
  public:
    virtual ~ExchangeSite() = default;

    // An empty claim when another exchange runs; the refused command (none: nothing is said)
    // then gets its busy text.
    virtual ExchangeGate::Claim BeginExchange(ExchangeKind what, std::optional<CommandId> refused,
                                              ExchangeGate::ClaimKind kind) = 0;
    virtual std::shared_ptr<BrokerConnection> MainConnection() const = 0;
    // Requests in flight at once on the main connection.
    virtual std::size_t PipelineDepth() const = 0;
    // Shows the channel's progress once its exchange has run long enough to be noticed.
    virtual void ReportProgressOf(BrokerConnectionChannel& channel) = 0;
    virtual void ShowStatus(unsigned textId) = 0;
    virtual bool Closing() const = 0;
    virtual std::int32_t ClientId() const = 0;
    // A refresh of every list under a claim of its own.
    virtual void RefreshAll() = 0;
};

}  // namespace farweave
