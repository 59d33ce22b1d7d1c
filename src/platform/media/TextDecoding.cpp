/*
 * Converts tag bytes to UTF-8 by building a QString from the source encoding and writing it out
 * again. For UTF-16, a leading byte-order mark overrides the caller's default and is cut off
 * before decoding. The strict variant checks the surrogate pairing itself first and only then
 * hands the rest to the lenient decoder.
 */
#include "platform/media/TextDecoding.h"

#include <QString>
#include <QStringDecoder>

namespace folvia::platform {

std::string fromLatin1(bytes::ByteSpan bytes)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toStdString();
}

std::string fromUtf16(bytes::ByteSpan bytes, bool bigEndianDefault)
{
    QStringDecoder decoder(bigEndianDefault ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        decoder = QStringDecoder(QStringConverter::Utf16LE);
        bytes = bytes.subspan(2);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        decoder = QStringDecoder(QStringConverter::Utf16BE);
        bytes = bytes.subspan(2);
    }
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return text.toStdString();
}

std::string fromUtf8(bytes::ByteSpan bytes)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toStdString();
}

}

namespace folvia::platform {

std::optional<std::string> fromUtf16Strict(bytes::ByteSpan bytes, bool bigEndianDefault)
{
    // A byte-order mark takes two bytes, so a length that is even here stays even once the mark is
    // cut off.
    if (bytes.size() % 2)
        return std::nullopt;
    bool big = bigEndianDefault;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        big = false;
        bytes = bytes.subspan(2);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        big = true;
        bytes = bytes.subspan(2);
    }
    // Every high surrogate must be followed by a low one, and no low one may stand alone.
    bool expectLow = false;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint16_t unit = big ? std::uint16_t(bytes[i] << 8 | bytes[i + 1]) : std::uint16_t(bytes[i + 1] << 8 | bytes[i]);
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A mismatch fails either way: D800 then 0041 leaves a high surrogate unpaired, and DC00
        // at the start has no high one before it.
        if (expectLow != low)
            return std::nullopt;
        expectLow = high;
    }
    if (expectLow)
        return std::nullopt;
    // The mark is already gone, so the byte order it named has to go along as the default.
    return fromUtf16(bytes, big);
}

std::string trimmedWhitespace(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

std::string upperCased(const std::string& text)
{
    return QString::fromStdString(text).toUpper().toStdString();
}

}
