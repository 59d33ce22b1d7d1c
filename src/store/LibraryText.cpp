/*
 * Brings names to composed form, changing nothing that is ASCII or isn't valid UTF-8.
 */
#include "store/LibraryText.h"

#include "audiofiles/AudioTags.h"

#include <QString>

#include <algorithm>

namespace folvia {

std::string LibraryText::composed(std::string_view text)
{
    // The cast matters where char is signed, as bytes from 0x80 up would be negative and pass as
    // ASCII.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    // Decoding puts a replacement character for bad bytes, so encoding back shows whether any were
    // there.
    const QString original = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Bytes that aren't UTF-8 are kept as they came rather than replaced.
    if (original.toUtf8() != QByteArrayView(text.data(), qsizetype(text.size())))
        return std::string(text);
    return original.normalized(QString::NormalizationForm_C).toStdString();
}

void LibraryText::compose(AudioTags& tags)
{
    for (std::string* name : {&tags.title, &tags.artist, &tags.albumArtist, &tags.album, &tags.genre})
        *name = composed(*name);
}

}
