#pragma once

#include <QString>

#include "values/WideString.h"

namespace farweave {

// The core's texts are UTF-16 like QString's: no conversion beyond the copy.
inline QString ToQ(const WideString& text) {
    return QString::fromStdU16String(text.Text());
}

inline WideString FromQ(const QString& text) {
    return WideString(text.toStdU16String());
}

}  // namespace farweave
