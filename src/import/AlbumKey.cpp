#include "import/AlbumKey.h"

#include <QString>

#include <algorithm>
#include <string_view>

namespace folvia {

namespace {

bool plainASCII(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Plain ASCII text without the white space around it.
std::string_view trimmedASCII(const std::string& text)
{
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto first = std::find_if_not(text.begin(), text.end(), space);
    auto last = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(first), space).base();
    return std::string_view(text.data() + (first - text.begin()), size_t(last - first));
}

char lowerASCII(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}

std::string albumKey(const std::string& album)
{
    // Most names are plain ASCII, which composing leaves as it is: each file of an import
    // compares its album with every album its audio is on.
    if (plainASCII(album)) {
        std::string key(trimmedASCII(album));
        std::transform(key.begin(), key.end(), key.begin(), lowerASCII);
        return key;
    }
    return QString::fromUtf8(album.data(), qsizetype(album.size()))
        .normalized(QString::NormalizationForm_C)
        .trimmed()
        .toLower()
        .toStdString();
}

bool hasAlbumKey(const std::string& album, const std::string& key)
{
    if (!plainASCII(album))
        return albumKey(album) == key;
    const std::string_view trimmed = trimmedASCII(album);
    return std::equal(trimmed.begin(), trimmed.end(), key.begin(), key.end(),
                      [](char c, char k) { return lowerASCII(c) == k; });
}

}
