/*
 * Produces the product's display texts from the string table: the product name and the monitor
 * title are loaded once into function statics, LoadProductString puts both into any entry, and the
 * version comes from a build-time macro, cached under a mutex once nonempty.
 */
#include "app/ProductTexts.h"

#include <mutex>

#include "app/StringId.h"
#include "app/StringTable.h"
#include "values/TextFormat.h"

#ifndef FARWEAVE_VERSION_TEXT
#define FARWEAVE_VERSION_TEXT ""
#endif

namespace farweave {

namespace {

// "%A" goes first, so a "%C" inside the product name is replaced by the title as well.
WideString Expand(WideString text, const WideString& productName, const WideString& title) {
    text.ReplaceAll(WideString(u"%A"), productName);
    text.ReplaceAll(WideString(u"%C"), title);
    return text;
}

}  // namespace

WideString ProductName() {
    static const WideString name = LoadString(StringId::ProductName);
    return name;
}

WideString MonitorTitle() {
    // Built before a title exists, so a "%C" in it stands for nothing.
    static const WideString title =
        Expand(LoadString(StringId::MonitorTitle), ProductName(), WideString());
    return title;
}

WideString LoadProductString(unsigned id) {
    return Expand(LoadString(id), ProductName(), MonitorTitle());
}

WideString GetProductVersion() {
    static std::mutex mutex;
    static WideString cached;
    std::lock_guard<std::mutex> lock(mutex);
    if (!cached.IsEmpty()) {
        return cached;
    }
    WideString version = WideString::FromUtf8(FARWEAVE_VERSION_TEXT);
    // Only a nonempty version is cached, so an empty one is rebuilt on the next call.
    if (!version.IsEmpty()) {
        cached = version;
    }
    return version;
}

WideString AboutDescription() {
    return LoadProductString(StringId::AboutDescription);
}

WideString AboutVersionText() {
    return FormatText(LoadString(StringId::AboutVersion), GetProductVersion());
}

}  // namespace farweave
