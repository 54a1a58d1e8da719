#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/MonitorSettings.h"
#include "app/StringId.h"
#include "values/WideString.h"

namespace farweave {

class DebugMessagePage;

// The logic of the Options dialog: the five debug-message settings it edits, the order in which
// its fields are read and checked, the level summary and "&Reset file". The window shows the
// fields and hands their current contents in; it never checks anything itself.
class OptionsDialogModel {
  public:
    static constexpr std::uint32_t kMinMessages = 5;
    static constexpr std::uint32_t kMaxMessages = 5000;
    static constexpr int kLevelCount = 5;
    static constexpr unsigned kFirstLevelTextId = StringId::SuccessLevel;
    static constexpr unsigned kAcceptAllTextId = StringId::AcceptAllMessages;
    static constexpr unsigned kAcceptSomeTextId = StringId::AcceptSomeMessages;

    // What the caller hands in and reads back after OK.
    struct Values {
        std::uint32_t maxMessages = 0;
        int addAtEnd = 0;     // 0 or 1
        int writeToFile = 0;  // 0 or 1
        WideString fileName;
        std::int32_t filterLevel = 0;
    };

    // The fields as the window holds them at the moment they are read.
    struct Fields {
        WideString maximum;
        bool addAtEnd = false;
        WideString fileName;
        bool writeToFile = false;
    };

    enum class Field { Maximum, AddAtEnd, FileName, WriteToFile };
    // The order of reading; a refused field stops it, and the fields after it keep their values.
    static constexpr std::array<Field, 4> kReadOrder = {Field::Maximum, Field::AddAtEnd,
                                                        Field::FileName, Field::WriteToFile};

    // A refused field: the message to show (an OK box), then the field that takes the focus,
    // with its text selected.
    struct Failure {
        Field field;
        WideString message;
    };

    // "&Browse" after reading: the name to start the chooser on, and the outcome of the reading
    // (the chooser is shown either way).
    struct BrowseStart {
        WideString startName;
        std::optional<Failure> failure;
    };

    // Empties the named debug output file for "&Reset file".
    using FileReset = std::function<void(const WideString& path)>;

    // Without a resetFile the named file is emptied directly; the debug page finds it empty
    // when it next writes.
    explicit OptionsDialogModel(Values values, FileReset resetFile = {});

    static Values FromSettings(const MonitorSettings& settings);
    // OK taken: the new maximum first, then the trim with the "add at end" from before the
    // dialog, then the rest, so the old end of the list is the one cut. UI thread.
    static void ApplyAccepted(const Values& values, MonitorSettings& settings,
                              DebugMessagePage& debugPage);

    const Values& GetValues() const { return values_; }
    // What the fields show at opening and whenever the values are put back.
    Fields FieldsFromValues() const;

    // Reads the fields in kReadOrder; none on success.
    std::optional<Failure> ReadFields(const Fields& fields);
    // The file name field, "&Browse" and "&Reset file" are enabled exactly while this holds.
    bool FileControlsEnabled() const { return values_.writeToFile == 1; }

    // "&Write to file" clicked: read the fields, then enable by FileControlsEnabled.
    std::optional<Failure> WriteToFileClicked(const Fields& fields) { return ReadFields(fields); }
    // "&Browse": the chooser starts on the name held before this reading, not on text typed
    // since. After it, put FieldsFromValues back into the fields.
    BrowseStart BeginBrowse(const Fields& fields);
    void BrowseChosen(const WideString& path) { values_.fileName = path; }
    // "&Reset file": read the fields, then empty the file now held. Cancel does not undo it;
    // a path that cannot be opened is silently left alone.
    std::optional<Failure> ResetFile(const Fields& fields);
    // OK: none means the dialog ends with OK.
    std::optional<Failure> Accept(const Fields& fields) { return ReadFields(fields); }

    // The five level texts in list order (index = level).
    static std::vector<WideString> LevelTexts();
    // The list entry to select at opening; none for a level the list does not hold.
    std::optional<int> InitialSelection() const;
    // A change of the list's selection: takes the level and gives the summary text; with no
    // selection nothing changes and there is no text to show.
    std::optional<WideString> SelectLevel(std::optional<int> index);
    static WideString SummaryText(int level);

  private:
    Values values_;
    FileReset resetFile_;
};

}  // namespace farweave
