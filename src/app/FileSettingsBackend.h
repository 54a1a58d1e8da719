#pragma once

#include <string>

#include "app/SettingsBackend.h"
#include "values/FileSystem.h"

namespace farweave {

// The per-user settings file. Every write reads the file, changes one value and saves it
// atomically, under a lock on the directory so that two monitors closing at once both keep their
// values. A file that exists but cannot be used (no header, too large, unreadable) is moved aside
// to "<name>.bad" before the first write instead of being overwritten. Temporary files that a
// save killed half-way left behind are removed by the next write, under the lock.
class FileSettingsBackend : public SettingsBackend {
  public:
    // The default path is RegistryFile::UserSettingsPath().
    FileSettingsBackend();
    explicit FileSettingsBackend(std::string path);
    // files carries every call of a save; it must outlive the backend.
    FileSettingsBackend(std::string path, FileSystem& files);

    const std::string& Path() const { return path_; }

  protected:
    bool ReadAll(RegistryFile& values) override;
    bool Update(const std::function<void(RegistryFile&)>& change) override;

  private:
    std::string path_;
    FileSystem& files_;
};

}  // namespace farweave
