/*
 * Holds the client list's sort while no page exists and defers to the page once one is attached.
 * The sort is carried across a page being swapped or dropped.
 */
#include "session/WindowStatePart.h"

#include "pages/ClientListPage.h"

namespace farweave {

void WindowStatePart::AttachClients(ClientListPage* clients) {
    // The old page's sort is saved before detaching, so the new page, or none, keeps it.
    if (clients_ != nullptr) {
        sorting_ = CurrentSorting();
    }
    clients_ = clients;
    ApplySorting(sorting_);
}

void WindowStatePart::ApplySorting(const SortState& sorting) {
    sorting_ = sorting;
    if (clients_ != nullptr) {
        clients_->SetSortState(sorting.column, sorting.ascending != 0);
    }
}

SortState WindowStatePart::CurrentSorting() const {
    if (clients_ == nullptr) {
        return sorting_;
    }
    SortState sorting;
    sorting.column = clients_->SortColumn();
    sorting.ascending = clients_->SortAscending() ? 1 : 0;
    return sorting;
}

}  // namespace farweave
