#include "store/MusicStore.h"

#include "platform/Paths.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include <charconv>
#include <system_error>

namespace folvia {

namespace {

constexpr int maxCharacters = 100;
constexpr int maxBytes = 200;

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

// Bytes of the UTF-8 form of UTF-16 text (an unpaired surrogate becomes a 3-byte U+FFFD).
int utf8Length(QStringView text)
{
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// The end offsets (in UTF-16 units) of each extended grapheme cluster of `text`.
QList<qsizetype> characterEnds(const QString& text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ends.push_back(finder.position());
    return ends;
}

QString prefixCharacters(const QString& text, qsizetype count)
{
    QList<qsizetype> ends = characterEnds(text);
    if (ends.size() <= count)
        return text;
    return count <= 0 ? QString() : text.left(ends[count - 1]);
}

QString prefixBytes(const QString& text, int limit)
{
    if (utf8Length(text) <= limit)
        return text;
    if (limit <= 0)
        return {};
    qsizetype start = 0;
    int total = 0;
    for (qsizetype end : characterEnds(text)) {
        int bytes = utf8Length(QStringView(text).mid(start, end - start));
        if (total + bytes > limit)
            break;
        total += bytes;
        start = end;
    }
    return text.left(start);
}

bool isControl(char32_t c)
{
    auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// White space in the narrow sense: space separators and the tab.
bool isSpace(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// White space and line breaks: every separator, the ASCII line-break controls and NEL.
bool isSpaceOrLineBreak(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    auto category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

QString fromScalars(const QList<uint>& scalars)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
}

// Removes, at both ends, every `space` character and every character that is a lone "." (a
// dot carrying a combining mark is a different character and stays): what trimming the spaces
// and the dots in turn until neither is left gives, in one walk. One turn of each would leave
// ". .. ." as "..", a name that climbs out of its folder.
template <typename Test>
QString withoutEdges(const QString& text, Test space)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    auto loneDotAt = [&](qsizetype i) {
        if (text[i] != u'.')
            return false;
        characters.setPosition(i);
        return characters.isAtBoundary() && characters.toNextBoundary() == i + 1;
    };
    // Every white space character lies in the Basic Multilingual Plane, so one UTF-16 unit
    // is one character here; a surrogate is never space.
    auto edge = [&](qsizetype i) { return space(char32_t(text[i].unicode())) || loneDotAt(i); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && edge(begin))
        ++begin;
    while (end > begin && edge(end - 1))
        --end;
    return text.mid(begin, end - begin);
}

std::string decimal(int value, int minDigits = 1)
{
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string digits(buffer, end);
    if (int(digits.size()) < minDigits)
        digits.insert(0, size_t(minDigits) - digits.size(), '0');
    return digits;
}

}

StorePathError::StorePathError(const std::string& storePath)
    : std::runtime_error("The song's path \u201C" + storePath + "\u201D leads outside the music folder")
{
}

std::string prefixUTF8Bytes(std::string_view text, int limit)
{
    if (limit >= 0 && text.size() <= size_t(limit))
        return std::string(text);
    return toStd(prefixBytes(fromUtf8(text), limit));
}

const MusicStore& MusicStore::standard()
{
    static const MusicStore store{platform::Paths::musicFolder()};
    return store;
}

std::string MusicStore::component(std::string_view name, std::string_view fallback)
{
    QString text = fromUtf8(name);
    text.replace(u'/', u'_').replace(u':', u'_');

    QList<uint> scalars = text.toUcs4();
    for (uint& c : scalars) {
        if (isControl(char32_t(c)))
            c = U' ';
    }
    text = withoutEdges(fromScalars(scalars), isSpaceOrLineBreak);
    text = text.normalized(QString::NormalizationForm_C);
    text = prefixCharacters(text, maxCharacters);
    text = prefixBytes(text, maxBytes);
    // The cut can leave a dot or a space at the end ("aaa.b" cut after the dot).
    text = withoutEdges(std::move(text), isSpace);

    if (text.isEmpty())
        return std::string(fallback);
    return toStd(text);
}

std::string MusicStore::relativePath(std::string_view title, std::string_view album,
                                     std::optional<int> trackNumber, std::optional<int> discNumber,
                                     std::string_view groupArtist, std::string_view ext)
{
    std::string name = component(title, "Untitled");
    if (trackNumber && *trackNumber > 0) {
        std::string number = decimal(*trackNumber, 2);
        if (discNumber && *discNumber >= 2)
            number = decimal(*discNumber) + "-" + number;
        name = number + " " + name;
    }
    std::string path = component(groupArtist, "Unknown Artist") + "/" + component(album, "Unknown Album") + "/" + name + "." + toStd(fromUtf8(ext).toLower());
    return toStd(fromUtf8(path).normalized(QString::NormalizationForm_C));
}

bool MusicStore::isStorePath(std::string_view storePath)
{
    if (storePath.empty() || storePath.front() == '/' || storePath.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = storePath.find('/', start);
        const std::string_view part = storePath.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

std::optional<std::filesystem::path> MusicStore::file(const std::string& storePath) const
{
    if (!isStorePath(storePath))
        return std::nullopt;
    return root / storePath;
}

std::filesystem::path MusicStore::url(const std::string& storePath) const
{
    if (auto joined = file(storePath))
        return *joined;
    throw StorePathError(storePath);
}

bool MusicStore::existsInFolder(const std::string& storePath) const
{
    std::error_code error;
    // symlink_status, so that a dangling link still counts as something lying there.
    auto status = std::filesystem::symlink_status(url(storePath), error);
    return !error && std::filesystem::exists(status);
}

std::string MusicStore::uniquePath(const std::string& wanted,
                                   const std::function<bool(const std::string&)>& taken) const
{
    if (!isStorePath(wanted))
        throw StorePathError(wanted);
    auto isFree = [&](const std::string& path) { return !taken(path) && !existsInFolder(path); };
    if (isFree(wanted))
        return wanted;

    // The extension is what follows the last "." of the last component, unless that dot begins
    // the component.
    size_t nameStart = wanted.rfind('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = wanted.rfind('.');
    std::string stem = wanted;
    std::string extension;
    if (dot != std::string::npos && dot > nameStart) {
        stem = wanted.substr(0, dot);
        extension = wanted.substr(dot + 1);
    }
    for (int n = 2;; ++n) {
        std::string candidate = stem + " " + decimal(n);
        if (!extension.empty())
            candidate += "." + extension;
        if (isFree(candidate))
            return candidate;
    }
}

std::string MusicStore::deletedPath(const std::string& storePath) const
{
    return uniquePath(".Deleted/" + storePath, [](const std::string&) { return false; });
}

}
