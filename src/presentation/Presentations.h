#pragma once

#include <memory>

#include "presentation/ListPresentation.h"

namespace farweave {

// The presentation of any of the four pages; it reads the page, which must outlive it.
std::unique_ptr<ListPresentation> PresentationOf(const ListPage& page);

}  // namespace farweave
