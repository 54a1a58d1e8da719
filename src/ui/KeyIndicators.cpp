/*
 * Reads the Caps, Num and Scroll Lock states from the X server through the X keyboard extension,
 * without linking the X library. Query asks Qt for the native X11 display, fetches the extension's
 * indicator function once through dlopen and dlsym, and splits the returned mask into three flags;
 * any missing piece gives no answer rather than false states.
 */
#include "ui/KeyIndicators.h"

#include <QGuiApplication>

#include <dlfcn.h>

#if __has_include(<QtGui/qguiapplication_platform.h>)
#include <QtGui/qguiapplication_platform.h>
#endif

namespace farweave {

namespace {

// The X keyboard extension's indicator bits of the usual keymaps.
constexpr unsigned kCapsLockBit = 1u << 0;
constexpr unsigned kNumLockBit = 1u << 1;
constexpr unsigned kScrollLockBit = 1u << 2;
constexpr unsigned kUseCoreKeyboard = 0x0100;

using GetIndicatorState = int (*)(void* display, unsigned deviceSpec, unsigned* state);

// Looked up in the X library the window system has already loaded; nothing is linked for it.
GetIndicatorState IndicatorFunction() {
    static GetIndicatorState function = [] {
        // RTLD_NOLOAD returns a handle only if the library is already in the process, so nothing
        // new is loaded; a failed lookup is cached as null and never retried.
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) {
            return GetIndicatorState{nullptr};
        }
        return reinterpret_cast<GetIndicatorState>(dlsym(library, "XkbGetIndicatorState"));
    }();
    return function;
}

}  // namespace

std::optional<KeyIndicators::States> KeyIndicators::Query() {
#if defined(QT_FEATURE_xcb) && QT_CONFIG(xcb)
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr || x11->display() == nullptr) {
        return std::nullopt;
    }
    GetIndicatorState function = IndicatorFunction();
    unsigned state = 0;
    // A nonzero return from the X call counts as failure and gives no answer.
    if (function == nullptr || function(x11->display(), kUseCoreKeyboard, &state) != 0) {
        return std::nullopt;
    }
    States states;
    // Example: a mask of 3 means Caps Lock and Num Lock on, Scroll Lock off.
    states.capsLock = (state & kCapsLockBit) != 0;
    states.numLock = (state & kNumLockBit) != 0;
    states.scrollLock = (state & kScrollLockBit) != 0;
    return states;
#else
    return std::nullopt;
#endif
}

}  // namespace farweave
