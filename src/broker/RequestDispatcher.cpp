/*
 * Routes one decoded request by message type to a handler that reads its fields strictly through
 * RequestReader and builds the reply with the shared ReplyEncoder. A field cut short returns an
 * Outcome without a reply, which the caller takes as a reason to close the connection. Well-formed
 * requests for unknown types, operations, paths or ids get a bare reply with the rejected subtype.
 * Clients and processes come from the world; monitor sessions are only read, and ending one is
 * left to the caller through endSession.
 */
#include "broker/RequestDispatcher.h"

#include "broker/RequestReader.h"

namespace farweave {

// Holds references only, so the world, sessions and encoder must outlive the dispatcher.
RequestDispatcher::RequestDispatcher(SimulatedWorld& world, const SessionTable& sessions,
                                     const ReplyEncoder& encoder)
    : world_(world), sessions_(sessions), encoder_(encoder) {}

RequestDispatcher::Outcome RequestDispatcher::Handle(Packet& request) {
    switch (request.MessageType()) {
        case protocol::kClientListRequest:
            return ClientList(request);
        case protocol::kDisconnectRequest:
            return Disconnect(request);
        case protocol::kProcessRequest:
            return Process(request);
        default:
            // The request body is not read here, so an unknown type is rejected whatever it
            // carries.
            return {encoder_.Bare(request.MessageType(), ReplyEncoder::kSubTypeRejected), 0};
    }
}

RequestDispatcher::Outcome RequestDispatcher::ClientList(Packet& request) {
    RequestReader reader(request);
    std::int32_t one = 0;
    std::int32_t clientId = 0;
    // Both leading fields must be present even though their values go unused; a short body closes
    // the connection.
    if (!reader.ReadInt32(one) || !reader.ReadInt32(clientId)) {
        return {};
    }
    // One timestamp serves every counter, so all entries are sampled at the same instant.
    const std::int64_t now = world_.NowMicros();
    const auto& clients = world_.Clients().Clients();
    std::vector<ClientListEntry> entries;
    entries.reserve(clients.size() + sessions_.All().size());
    // Simulated clients come first, then real monitor sessions, each mapped to the same entry
    // shape.
    for (const SimClient& client : clients) {
        ClientListEntry entry;
        entry.id = client.id;
        entry.type = client.type;
        entry.address = client.address;
        entry.user = client.user;
        for (int c = 0; c < SimClient::kCounterCount; ++c) {
            entry.counters[static_cast<std::size_t>(c)] =
                client.CounterAt(static_cast<SimClient::Counter>(c), now);
        }
        entry.connectedMicros = client.connectedMicros;
        entry.version = client.legacyVersion;
        entries.push_back(std::move(entry));
    }
    for (const MonitorSession& session : sessions_.All()) {
        ClientListEntry entry;
        // Monitor sessions are listed with type 1 and user "monitor"; their counters are copied as
        // the session table holds them rather than computed at now.
        entry.id = static_cast<std::uint16_t>(session.clientId);
        entry.type = 1;
        entry.address = session.address;
        entry.user = u"monitor";
        entry.counters = session.counters;
        entry.connectedMicros = session.connectedMicros;
        entries.push_back(std::move(entry));
    }
    return {encoder_.ClientList(request.MessageType(), entries), 0};
}

RequestDispatcher::Outcome RequestDispatcher::Disconnect(Packet& request) {
    RequestReader reader(request);
    std::int32_t one = 0;
    std::int32_t clientId = 0;
    std::int32_t target = 0;
    if (!reader.ReadInt32(one) || !reader.ReadInt32(clientId) || !reader.ReadInt32(target)) {
        return {};
    }
    Outcome outcome;
    bool found = false;
    // A live monitor session takes precedence, but it is only marked in endSession so the caller
    // can send this reply before ending it. A session already ending, or an id with no session,
    // goes to the simulated clients.
    if (const MonitorSession* session = sessions_.Find(target);
        session != nullptr && !session->ending) {
        outcome.endSession = target;
        found = true;
    } else {
        found = world_.Clients().Disconnect(target, world_.NowMicros());
    }
    // Replies 1 when something was found to disconnect, 0 otherwise.
    outcome.reply = encoder_.Int32Reply(request.MessageType(), found ? 1 : 0);
    return outcome;
}

RequestDispatcher::Outcome RequestDispatcher::Process(Packet& request) {
    const std::uint16_t type = request.MessageType();
    const std::uint16_t operation = request.SubType();
    // Read once, so every reply to this request uses the same instant.
    const std::int64_t now = world_.NowMicros();
    RequestReader reader(request);
    // Builds the bare rejected reply for this request's type, used for unknown paths, ids and
    // operations.
    const auto rejected = [this, type] {
        return encoder_.Bare(type, ReplyEncoder::kSubTypeRejected);
    };

    switch (operation) {
        case protocol::kPeriodicList: {
            std::int32_t one = 0;
            std::int32_t clientId = 0;
            if (!reader.ReadInt32(one) || !reader.ReadInt32(clientId)) {
                return {};
            }
            return {encoder_.PeriodicList(type, world_.Periodic().Processes()), 0};
        }
        case protocol::kPeriodicInfo: {
            std::int32_t one = 0;
            std::u16string path;
            if (!reader.ReadInt32(one) || !reader.ReadString(path)) {
                return {};
            }
            const SimPeriodicProcess* process = world_.Periodic().Find(path);
            if (process == nullptr) {
                return {rejected(), 0};
            }
            return {encoder_.PeriodicInfo(type, *process, world_.Periodic().FlagsOf(*process)), 0};
        }
        case protocol::kPeriodicOperation: {
            std::int32_t one = 0;
            std::u16string path;
            std::int32_t code = 0;
            if (!reader.ReadInt32(one) || !reader.ReadString(path) || !reader.ReadInt32(code)) {
                return {};
            }
            // Both kUnknownProcess and kRefused answer with the rejected reply; only kDone gets a
            // bare process reply.
            const auto result = world_.Periodic().Apply(path, code, now);
            if (result != PeriodicSchedule::Outcome::kDone) {
                return {rejected(), 0};
            }
            return {encoder_.Bare(type, protocol::kProcessReply), 0};
        }
        case protocol::kAsyncIdList:
            // The id list reads no request fields.
            return {encoder_.AsyncIdList(type, world_.Async().Processes()), 0};
        case protocol::kAsyncState:
        case protocol::kAsyncReturnValue:
        case protocol::kAsyncObject:
        case protocol::kAsyncOperation:
        case protocol::kAsyncStartTime:
        case protocol::kAsyncEndTime:
        case protocol::kAsyncMessage:
        case protocol::kAsyncStop: {
            std::int32_t id = 0;
            if (!reader.ReadInt32(id)) {
                return {};
            }
            // State and return-value requests carry one more int32 after the id, which must be
            // present even though it goes unused.
            if (operation == protocol::kAsyncState || operation == protocol::kAsyncReturnValue) {
                std::int32_t zero = 0;
                if (!reader.ReadInt32(zero)) {
                    return {};
                }
            }
            if (operation == protocol::kAsyncStop) {
                // Stop answers 1 or 0 from the async table itself, so an unknown id is not
                // rejected here.
                return {encoder_.Int32Reply(type, world_.Async().Stop(id, now) ? 1 : 0), 0};
            }
            const SimAsyncProcess* process = world_.Async().Find(id);
            if (process == nullptr) {
                return {rejected(), 0};
            }
            switch (operation) {
                case protocol::kAsyncState:
                    return {encoder_.Int32Reply(type, process->state), 0};
                case protocol::kAsyncObject:
                    return {encoder_.StringReply(type, process->object), 0};
                case protocol::kAsyncOperation:
                    return {encoder_.StringReply(type, process->operation), 0};
                case protocol::kAsyncStartTime:
                    return {encoder_.TimeReply(type, process->startMicros), 0};
                case protocol::kAsyncEndTime:
                    return {encoder_.TimeReply(type, process->endMicros), 0};
                case protocol::kAsyncReturnValue:
                    return {encoder_.StringReply(type, process->returnValue), 0};
                // Only kAsyncMessage reaches this default, since kAsyncStop returned above and the
                // other operations have cases.
                default:
                    return {encoder_.StringReply(type, process->message), 0};
            }
        }
        default:
            return {rejected(), 0};
    }
}

}  // namespace farweave
