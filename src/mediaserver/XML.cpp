#include "mediaserver/XML.h"

#include <QByteArray>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstring>

namespace folvia {

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are not one.
size_t sequenceLength(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

// The bytes copied as they are: printable ASCII other than the five that have entities.
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c)
        table[size_t(c)] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    return table;
}();

// Walks `text` once, giving `put` each piece of the escaped text in order.
template <typename Put>
void escaped(std::string_view text, Put&& put)
{
    size_t plain = 0;  // the start of the run of bytes copied as they are
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (plainBytes[c]) {
            ++i;
            continue;
        }
        const size_t length = sequenceLength(text, i);
        if (length > 1 && !(length == 3 && text.substr(i, 2) == "\xEF\xBF" && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF'))) {
            i += length;
            continue;
        }
        put(text.substr(plain, i - plain));
        if (length == 0) {
            put("\xEF\xBF\xBD");  // a damaged byte as U+FFFD, so the document stays well-formed
            i += 1;
        } else if (length == 3) {
            i += 3;  // U+FFFE and U+FFFF cannot be carried
        } else {
            switch (c) {
            case '&': put("&amp;"); break;
            case '<': put("&lt;"); break;
            case '>': put("&gt;"); break;
            case '"': put("&quot;"); break;
            case '\'': put("&apos;"); break;
            case '\t':
            case '\n':
            case '\r': put(text.substr(i, 1)); break;
            default: break;  // the other control characters are dropped
            }
            i += 1;
        }
        plain = i;
    }
    put(text.substr(plain));
}

// Appends the escaped text to `out` (a std::string or a QByteArray): room for the text and a
// fair share of entities, grown when a piece does not fit; one walk over the text, writing
// through a pointer rather than appending piece by piece.
template <typename Buffer>
void escapeIntoBuffer(Buffer& out, std::string_view text)
{
    size_t at = size_t(out.size());
    out.resize(decltype(out.size())(at + text.size() + text.size() / 4 + 16));
    escaped(text, [&](std::string_view piece) {
        if (size_t(out.size()) - at < piece.size())
            out.resize(decltype(out.size())(std::max(size_t(out.size()) * 2, at + piece.size())));
        char* to = out.data() + at;
        // Most pieces are an entity or the few letters of a name between two of them: a call to
        // memcpy would cost more than copying them.
        if (piece.size() <= 16) {
            for (const char c : piece)
                *to++ = c;
        } else {
            std::memcpy(to, piece.data(), piece.size());
        }
        at += piece.size();
    });
    out.resize(decltype(out.size())(at));
}

}

void XML::escapeInto(std::string& out, std::string_view text)
{
    escapeIntoBuffer(out, text);
}

void XML::escapeInto(QByteArray& out, std::string_view text)
{
    escapeIntoBuffer(out, text);
}

std::string XML::escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    escapeInto(out, text);
    return out;
}

void XML::escapeInto(std::string& out, QStringView text)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder(text);
    if (encoder.hasError()) {
        // Qt writes a lone surrogate as "?"; it is as damaged as a bad UTF-8 byte, so it is
        // marked the same way.
        QString whole = text.toString();
        for (qsizetype i = 0; i < whole.size(); ++i) {
            if (whole[i].isHighSurrogate() && i + 1 < whole.size() && whole[i + 1].isLowSurrogate())
                ++i;
            else if (whole[i].isSurrogate())
                whole[i] = QChar::ReplacementCharacter;
        }
        bytes = whole.toUtf8();
    }
    escapeInto(out, std::string_view(bytes.constData(), size_t(bytes.size())));
}

QString XML::escape(QStringView text)
{
    std::string out;
    out.reserve(size_t(text.size()));
    escapeInto(out, text);
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

void XML::appendElement(std::string& out, std::string_view name, std::string_view value, std::string_view attributes)
{
    if (value.empty())
        return;
    out += '<';
    out += name;
    out += attributes;
    out += '>';
    escapeInto(out, value);
    out += "</";
    out += name;
    out += '>';
}

std::string XML::element(std::string_view name, const std::optional<std::string>& value, std::string_view attributes)
{
    std::string out;
    if (value)
        appendElement(out, name, *value, attributes);
    return out;
}

}
