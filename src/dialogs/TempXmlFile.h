#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace farweave {

// The asynchronous process dialog's temporary XML file: "amxml", the local time of day as
// HHMMSS and a random part, ".xml", in the temporary directory. It is created exclusively with
// mode 0600 (so no one can plant a link or read it), written only through its own descriptor,
// and removed when the object goes.
class TempXmlFile {
  public:
    struct TimeOfDay {
        int hour = 0;
        int minute = 0;
        int second = 0;
    };

    static constexpr char kPrefix[] = "amxml";
    static constexpr char kSuffix[] = ".xml";

    // $TMP, else $TEMP, else /tmp; an empty variable counts as unset.
    static std::string Directory();
    static TimeOfDay Now();

    // False (none) when the file cannot be created.
    static std::optional<TempXmlFile> Create();
    static std::optional<TempXmlFile> Create(const std::string& directory, TimeOfDay time);

    TempXmlFile(TempXmlFile&& other) noexcept;
    TempXmlFile& operator=(TempXmlFile&& other) noexcept;
    TempXmlFile(const TempXmlFile&) = delete;
    TempXmlFile& operator=(const TempXmlFile&) = delete;
    ~TempXmlFile();

    const std::string& Path() const { return path_; }
    // Replaces the whole content. False when not every byte could be written.
    bool Write(std::string_view bytes);

  private:
    TempXmlFile(std::string path, int fd);
    void Remove();

    std::string path_;
    int fd_ = -1;
};

}  // namespace farweave
