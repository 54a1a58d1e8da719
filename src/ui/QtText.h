#pragma once

#include <QString>

#include "app/ProductTexts.h"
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

// A text of the string table, for the window's labels and titles.
namespace farweave::qt_texts {

inline QString Text(unsigned id) {
    return ToQ(LoadProductString(id));
}

}  // namespace farweave::qt_texts
