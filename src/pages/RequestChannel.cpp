/*
 * The default RunQueries runs each query to its end before the next, sending one request and
 * waiting for its reply before the next goes out, and reports the place of the first query with a
 * failed request.
 */
#include "pages/RequestChannel.h"

#include <algorithm>
#include <vector>

#include "pages/RefreshQuery.h"

namespace farweave {

std::size_t RequestChannel::RunQueries(std::span<RefreshQuery* const> queries) {
    std::size_t firstFailed = queries.size();
    for (std::size_t q = 0; q < queries.size(); ++q) {
        RefreshQuery& query = *queries[q];
        std::size_t index = 0;
        while (!query.Done()) {
            std::vector<Packet> requests = query.NextRequests();
            if (requests.empty()) {
                break;  // a query that waits for nothing it asked has nothing more to ask
            }
            for (Packet& request : requests) {
                // Indexes count on across batches of one query, matching the numbering the query
                // gave its requests from 0.
                const std::size_t i = index++;
                bool sent = SendPacket(request);
                Packet reply;
                if (sent && ReceivePacket(reply)) {
                    reply.BeginRead();
                    query.OnReply(i, reply);
                    continue;
                }
                // A send or receive failure marks this query, yet the batch's later requests are
                // still tried, each getting its own outcome.
                firstFailed = std::min(firstFailed, q);
                query.OnFailure(i, sent);
            }
        }
    }
    return firstFailed;
}

}  // namespace farweave
