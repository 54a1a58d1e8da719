#include "session/WindowStatePart.h"

#include "pages/ClientListPage.h"

namespace farweave {

void WindowStatePart::ApplySorting(const SortState& sorting) {
    ClientListPage::SetSortState(sorting.column, sorting.ascending != 0);
}

SortState WindowStatePart::CurrentSorting() {
    SortState sorting;
    sorting.column = ClientListPage::SortColumn();
    sorting.ascending = ClientListPage::SortAscending() ? 1 : 0;
    return sorting;
}

}  // namespace farweave
