/*
 * Holds the Options dialog's working Values and moves them between settings, the window's fields
 * and back. FromSettings and ApplyAccepted convert to and from MonitorSettings. ReadFields copies
 * field contents into values_ in kReadOrder and stops at the first refused field. The button
 * handlers each read first, then act on what was just held. The level list maps a list index to a
 * filter level and builds its summary from string resources.
 */
#include "dialogs/OptionsDialogModel.h"

#include "app/StringTable.h"
#include "dialogs/IntegerField.h"
#include "pages/DebugMessagePage.h"
#include "pages/DebugOutputFile.h"
#include "values/TextFormat.h"

namespace farweave {

OptionsDialogModel::OptionsDialogModel(Values values, FileReset resetFile)
    : values_(std::move(values)), resetFile_(std::move(resetFile)) {
    // An empty FileReset falls back to DebugOutputFile::Reset, so ResetFile always has something
    // to call.
    if (!resetFile_) {
        resetFile_ = [](const WideString& path) { DebugOutputFile::Reset(path); };
    }
}

OptionsDialogModel::Values OptionsDialogModel::FromSettings(const MonitorSettings& settings) {
    Values values;
    values.maxMessages = static_cast<std::uint32_t>(settings.MaxMessages);
    values.addAtEnd = settings.AddAtEnd;
    values.writeToFile = settings.OutputToFile;
    values.fileName = settings.OutputFileName;
    values.filterLevel = settings.Filtering;
    return values;
}

void OptionsDialogModel::ApplyAccepted(const Values& values, MonitorSettings& settings,
                                       DebugMessagePage& debugPage) {
    settings.MaxMessages = static_cast<std::int32_t>(values.maxMessages);
    debugPage.Trim(settings.AddAtEnd != 0, settings.MaxMessages);
    settings.AddAtEnd = values.addAtEnd;
    settings.OutputToFile = values.writeToFile;
    settings.OutputFileName = values.fileName;
    settings.Filtering = values.filterLevel;
}

OptionsDialogModel::Fields OptionsDialogModel::FieldsFromValues() const {
    Fields fields;
    fields.maximum = IntegerField::Text(values_.maxMessages);
    fields.addAtEnd = values_.addAtEnd != 0;
    fields.fileName = values_.fileName;
    fields.writeToFile = values_.writeToFile != 0;
    return fields;
}

std::optional<OptionsDialogModel::Failure> OptionsDialogModel::ReadFields(const Fields& fields) {
    // The switch runs over kReadOrder rather than straight-line code, so the array alone decides
    // the order and where reading stops.
    for (Field field : kReadOrder) {
        switch (field) {
            case Field::Maximum: {
                IntegerField::Reading reading =
                    IntegerField::ReadUnsignedInRange(fields.maximum, kMinMessages, kMaxMessages);
                // A number out of range is held all the same, so that putting the values back
                // shows what was typed; OK cannot end the dialog with it.
                if (reading.value) {
                    values_.maxMessages = *reading.value;
                }
                if (!reading.Accepted()) {
                    return Failure{Field::Maximum, reading.message};
                }
                break;
            }
            case Field::AddAtEnd:
                values_.addAtEnd = fields.addAtEnd ? 1 : 0;
                break;
            case Field::FileName:
                values_.fileName = fields.fileName;
                break;
            case Field::WriteToFile:
                values_.writeToFile = fields.writeToFile ? 1 : 0;
                break;
        }
    }
    return std::nullopt;
}

OptionsDialogModel::BrowseStart OptionsDialogModel::BeginBrowse(const Fields& fields) {
    BrowseStart start;
    start.startName = values_.fileName;
    start.failure = ReadFields(fields);
    return start;
}

std::optional<OptionsDialogModel::Failure> OptionsDialogModel::ResetFile(const Fields& fields) {
    std::optional<Failure> failure = ReadFields(fields);
    // The reset runs whether or not reading failed. Maximum is read first, so after a refused
    // maximum the file emptied is the name held before this reading.
    resetFile_(values_.fileName);
    return failure;
}

std::vector<WideString> OptionsDialogModel::LevelTexts() {
    std::vector<WideString> texts;
    for (int level = 0; level < kLevelCount; ++level) {
        // Texts come from consecutive string ids starting at the success level's id, one per
        // level.
        texts.push_back(LoadString(kFirstLevelTextId + static_cast<unsigned>(level)));
    }
    return texts;
}

std::optional<int> OptionsDialogModel::InitialSelection() const {
    // A stored level outside 0..4 selects nothing rather than being clamped.
    if (values_.filterLevel < 0 || values_.filterLevel >= kLevelCount) {
        return std::nullopt;
    }
    return values_.filterLevel;
}

std::optional<WideString> OptionsDialogModel::SelectLevel(std::optional<int> index) {
    // No selection or an out-of-range index leaves filterLevel as it was.
    if (!index || *index < 0 || *index >= kLevelCount) {
        return std::nullopt;
    }
    values_.filterLevel = *index;
    return SummaryText(*index);
}

WideString OptionsDialogModel::SummaryText(int level) {
    // Level 0 or below accepts all. Level 2, for example, joins the texts for levels 2, 3 and 4
    // with commas and no spaces into the accept-some text.
    if (level <= 0) {
        return LoadString(kAcceptAllTextId);
    }
    WideString levels;
    for (int k = level; k < kLevelCount; ++k) {
        if (k > level) {
            levels.AppendChar(u',');
        }
        levels.Append(LoadString(kFirstLevelTextId + static_cast<unsigned>(k)));
    }
    return FormatText(LoadString(kAcceptSomeTextId), levels);
}

}  // namespace farweave
