#pragma once

#include <memory>

#include "session/Tab.h"

namespace farweave {

class AsyncProcessPage;
class ClientListPage;
class DebugMessagePage;
class FileSystem;
class ListPage;
class PeriodicProcessPage;

// The session's four pages, one per tab, with their columns inserted; a front end gives them
// their widths.
class PageSet {
  public:
    // outputFiles: the calls that write the debug output file.
    explicit PageSet(FileSystem& outputFiles);
    ~PageSet();
    PageSet(const PageSet&) = delete;
    PageSet& operator=(const PageSet&) = delete;

    ClientListPage& Clients() { return *clients_; }
    const ClientListPage& Clients() const { return *clients_; }
    DebugMessagePage& Debug() { return *debug_; }
    PeriodicProcessPage& Periodic() { return *periodic_; }
    AsyncProcessPage& Async() { return *async_; }
    const AsyncProcessPage& Async() const { return *async_; }
    // Null for a value that names no tab.
    const ListPage* Page(Tab tab) const;

  private:
    std::unique_ptr<ClientListPage> clients_;
    std::unique_ptr<DebugMessagePage> debug_;
    std::unique_ptr<PeriodicProcessPage> periodic_;
    std::unique_ptr<AsyncProcessPage> async_;
};

}  // namespace farweave
