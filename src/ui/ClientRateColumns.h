#pragma once

#include <QString>

#include <vector>

#include "ui/CListPageModel.h"

namespace farweave {

class CListPageView;
class SettingsBackend;

// The client list's traffic rates as columns after its own: bytes and packets per second
// read and written since the last refresh, sortable like the others. Hidden until shown from
// the heading's context menu; which ones show is remembered.
class ClientRateColumns {
  public:
    static std::vector<CListPageModel::ExtraColumn> Columns();
    // A rate as the list shows it: the locale's separators, a decimal below 10.
    static QString RateText(double perSecond);
    // Shows the columns stored and sorts by the rate stored, and stores each change the user
    // makes to either.
    static void Remember(CListPageView& view, SettingsBackend& backend);
};

}  // namespace farweave
