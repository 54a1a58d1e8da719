#include "presentation/Presentations.h"

#include "pages/ClientListPage.h"
#include "presentation/ClientListPresentation.h"
#include "presentation/PageTextPresentation.h"

namespace farweave {

std::unique_ptr<ListPresentation> PresentationOf(const ListPage& page) {
    if (const auto* clients = dynamic_cast<const ClientListPage*>(&page)) {
        return std::make_unique<ClientListPresentation>(*clients);
    }
    return std::make_unique<PageTextPresentation>(page);
}

}  // namespace farweave
