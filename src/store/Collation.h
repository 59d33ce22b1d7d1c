#pragma once

#include <QCollator>
#include <QString>

#include <string>

namespace folvia {

// The localized standard comparison names are sorted with: the user's locale, digits
// ordered by their numeric value, letter case ignored. Under the C locale (where Qt
// compares code points and ignores numeric mode) the language-neutral order is used.
QCollator standardCollator();

inline QString qstringFromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}
