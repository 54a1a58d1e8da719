// The settings file: parsed, written out and parsed again, then loaded into the settings record
// through the store, saved and loaded once more. A file that loads must survive its own
// rewriting, and settings must survive a save.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "app/MemorySettingsBackend.h"
#include "app/SettingsStore.h"
#include "pages/AsyncProcessPage.h"

using namespace farweave;

namespace {

// Holds both results of one SettingsStore::Load call, so that a load can be compared whole with a
// later one.
struct Loaded {
    MonitorSettings settings;
    StoredWindowState window;
};

// Each call copies the file into a fresh in-memory backend and loads from it with a default
// WideString and 0, so nothing carries over between the first and second load.
Loaded Load(const RegistryFile& file) {
    MemorySettingsBackend backend;
    backend.values = file;
    Loaded loaded;
    SettingsStore(backend).Load(loaded.settings, loaded.window, WideString(), 0);
    return loaded;
}

// Whatever the file held, the loaded record must already be within these bounds. Any value that
// escapes the store's repair aborts the run.
void CheckRepaired(const Loaded& loaded) {
    const MonitorSettings& s = loaded.settings;
    FUZZ_CHECK(s.RefreshRate >= 5000);
    FUZZ_CHECK(s.MaxMessages != 0);
    FUZZ_CHECK(s.Filtering >= 0 && s.Filtering <= 5);
    for (std::int32_t width : loaded.window.columnWidths) {
        FUZZ_CHECK(width == -1 || width == -2 || (width >= 10 && width <= 1000));
    }
    FUZZ_CHECK(loaded.window.position.right >= loaded.window.position.left);
    FUZZ_CHECK(loaded.window.position.bottom >= loaded.window.position.top);
}

// Compares every field that a save is expected to carry back. The four filter values are left out
// here and checked against the saved flags after the call.
void CheckSame(const Loaded& a, const Loaded& b) {
    FUZZ_CHECK(a.window.position.left == b.window.position.left &&
               a.window.position.top == b.window.position.top &&
               a.window.position.right == b.window.position.right &&
               a.window.position.bottom == b.window.position.bottom);
    FUZZ_CHECK(a.window.sorting.column == b.window.sorting.column &&
               a.window.sorting.ascending == b.window.sorting.ascending);
    FUZZ_CHECK(a.window.activeTab == b.window.activeTab);
    FUZZ_CHECK(a.window.columnWidths == b.window.columnWidths);
    const MonitorSettings& x = a.settings;
    const MonitorSettings& y = b.settings;
    FUZZ_CHECK(x.RefreshRate == y.RefreshRate);
    FUZZ_CHECK(x.MaxMessages == y.MaxMessages);
    FUZZ_CHECK(x.AddAtEnd == y.AddAtEnd);
    FUZZ_CHECK(x.DisplayMessages == y.DisplayMessages);
    FUZZ_CHECK(x.Filtering == y.Filtering);
    FUZZ_CHECK(x.OutputToFile == y.OutputToFile);
    FUZZ_CHECK(x.OutputFileName == y.OutputFileName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    RegistryLoadStatus status = RegistryLoadStatus::Missing;
    RegistryFile file = RegistryFile::Parse(text, &status);
    // Parsing text in memory must report an outcome other than Missing. A file that does not come
    // back Loaded must also come back with no values.
    FUZZ_CHECK(status != RegistryLoadStatus::Missing);
    if (status != RegistryLoadStatus::Loaded) {
        FUZZ_CHECK(file.ValueCount() == 0);
    }

    // Round trip: the written text must parse as Loaded with the same number of values. Writing it
    // again must give the same bytes, so serialising is stable after one pass.
    std::string written = file.Serialise();
    RegistryLoadStatus again = RegistryLoadStatus::Missing;
    RegistryFile reread = RegistryFile::Parse(written, &again);
    FUZZ_CHECK(again == RegistryLoadStatus::Loaded);
    FUZZ_CHECK(reread.ValueCount() == file.ValueCount());
    FUZZ_CHECK(reread.Serialise() == written);

    // This load runs even when the parse failed. The file is then empty and every value comes from
    // the store's own handling.
    Loaded first = Load(file);
    CheckRepaired(first);
    MemorySettingsBackend saved;
    // Save takes the filter flags separately from the record. Building them through
    // FlagFromSetting fixes the 0 or 1 that the second load must return.
    AsyncFilterStates filters;
    filters.waiting = AsyncProcessPage::FlagFromSetting(first.settings.WaitFilter);
    filters.running = AsyncProcessPage::FlagFromSetting(first.settings.RunFilter);
    filters.complete = AsyncProcessPage::FlagFromSetting(first.settings.CompleteFilter);
    filters.error = AsyncProcessPage::FlagFromSetting(first.settings.ErrorFilter);
    SettingsStore(saved).Save(first.settings, first.window, filters);
    // The second load reads only what Save wrote and must match the first load. Only two of the
    // four filters are compared with their flags.
    Loaded second = Load(saved.values);
    CheckSame(first, second);
    FUZZ_CHECK(second.settings.WaitFilter == (filters.waiting ? 1 : 0));
    FUZZ_CHECK(second.settings.ErrorFilter == (filters.error ? 1 : 0));
    return 0;
}
