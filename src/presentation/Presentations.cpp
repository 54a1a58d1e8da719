/*
 * Picks the presentation for a page by its dynamic type, trying the client list, debug message,
 * periodic process and async process pages in that order. The first match wins, and any other page
 * gets the raw value presentation.
 */
#include "presentation/Presentations.h"

#include "pages/ClientListPage.h"
#include "presentation/AsyncProcessPresentation.h"
#include "presentation/ClientListPresentation.h"
#include "presentation/DebugMessagePresentation.h"
#include "presentation/PeriodicProcessPresentation.h"
#include "presentation/RawValuePresentation.h"

namespace farweave {

std::unique_ptr<ListPresentation> PresentationOf(const ListPage& page) {
    if (const auto* clients = dynamic_cast<const ClientListPage*>(&page)) {
        return std::make_unique<ClientListPresentation>(*clients);
    }
    if (const auto* debug = dynamic_cast<const DebugMessagePage*>(&page)) {
        return std::make_unique<DebugMessagePresentation>(*debug);
    }
    if (const auto* periodic = dynamic_cast<const PeriodicProcessPage*>(&page)) {
        return std::make_unique<PeriodicProcessPresentation>(*periodic);
    }
    if (const auto* async = dynamic_cast<const AsyncProcessPage*>(&page)) {
        return std::make_unique<AsyncProcessPresentation>(*async);
    }
    // Never returns null: a page of any other kind still gets its cells written from raw values.
    return std::make_unique<RawValuePresentation>(page);
}

}  // namespace farweave
