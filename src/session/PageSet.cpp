/*
 * Builds the session's four list pages, each owned through a unique pointer, and maps a tab value
 * to its page. Only the debug page is given the string table's texts and the calls that write the
 * output file.
 */
#include "session/PageSet.h"

#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"

namespace farweave {

PageSet::PageSet(FileSystem& outputFiles)
    : clients_(std::make_unique<ClientListPage>()),
      debug_(std::make_unique<DebugMessagePage>(ListPage::StringTableTexts(), outputFiles)),
      periodic_(std::make_unique<PeriodicProcessPage>()),
      async_(std::make_unique<AsyncProcessPage>()) {
    // The widths are the window's: it gives the pages those it stored before its lists show.
    clients_->SetUpColumns({});
    debug_->SetUpColumns({});
    periodic_->SetUpColumns({});
    async_->SetUpColumns({});
}

PageSet::~PageSet() = default;

const ListPage* PageSet::Page(Tab tab) const {
    switch (tab) {
        case Tab::Clients:
            return clients_.get();
        case Tab::Debug:
            return debug_.get();
        case Tab::Periodic:
            return periodic_.get();
        case Tab::Async:
            return async_.get();
    }
    // Reached only for a Tab value outside the four named cases, such as one cast from an integer,
    // so callers must check for null.
    return nullptr;
}

}  // namespace farweave
