#pragma once

#include <string>
#include <vector>

#include "pages/AsyncProcessPage.h"

namespace farweave::testing {

// The rows the detail dialog tests step through: one completed "Invoice"/"Post" process per
// return value, the process ID counting from 100.
inline void ApplyInvoiceProcesses(AsyncProcessPage& page,
                                  const std::vector<std::u16string>& returnValues) {
    AsyncProcessPage::ListFetch fetch;
    fetch.connected = true;
    fetch.listArrived = true;
    int id = 100;
    for (const std::u16string& value : returnValues) {
        AsyncProcessRecord record;
        record.id = id++;
        record.idText = WideString::Formatted(L"%d", record.id);
        record.object = WideString(u"Invoice");
        record.operation = WideString(u"Post");
        record.state = AsyncProcessPage::kComplete;
        record.start = DateTime::FromFields(2024, 5, 6, 10, 0, 0);
        record.end = DateTime::FromFields(2024, 5, 6, 10, 0, 7);
        record.returnValue = WideString(std::u16string_view(value));
        record.message = WideString(u"posted;checked;closed");
        fetch.records.push_back(record);
    }
    page.ApplyProcesses(fetch);
}

}  // namespace farweave::testing
