/*
 * Turns extended M3U files into playlist imports by two routes that share the byte reader, the
 * UTF-8 check and the entry copier. read() takes a single file, falls back to Latin-1 and matches
 * its entries against the files on this machine. phoneBackups() goes through a folder, skips what
 * isn't UTF-8 and leaves the paths alone. Nothing is kept between calls, and a file that can't be
 * read yields no playlist.
 */
#include "import/PlaylistFiles.h"

#include "audiofiles/AudioFile.h"
#include "bytes/ReadFile.h"
#include "platform/NormalizedPath.h"
#include "playlists/M3U.h"

#include <QString>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace folvia::PlaylistFiles {

namespace {

// The whole file; none when it can't be read, or isn't a regular file (reading a named pipe
// would wait for a writer for ever).
std::optional<std::string> readBytes(const std::filesystem::path& file, std::size_t atMost = SIZE_MAX)
{
    const auto opened = bytes::ReadFile::tryOpen(file);
    if (!opened)
        return std::nullopt;
    try {
        // The smaller of length and limit is taken in 64 bits before narrowing: with a limit of
        // 64, a 20-byte file gives 20 bytes and a 5000-byte file gives 64.
        const bytes::Bytes read = opened->read(0, std::size_t(std::min<std::uint64_t>(opened->length(), atMost)));
        return std::string(read.begin(), read.end());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// The decoder keeps state, so a character cut off at the very end, as may happen in the 64-byte
// head of a .txt file, isn't counted as an error.
bool isUTF8(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

// Can't fail on any input, since each byte is a Latin-1 character: 0xE9 becomes é, stored as the
// two bytes C3 A9.
std::string fromLatin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())).toUtf8().toStdString();
}

PlaylistImport::Entry entryOf(const M3U::Entry& parsed)
{
    PlaylistImport::Entry entry;
    entry.title = parsed.title;
    entry.artist = parsed.artist;
    entry.duration = parsed.duration;
    entry.path = parsed.path;
    entry.fileMD5 = parsed.md5;
    entry.audioID = parsed.audioID;
    return entry;
}

std::optional<std::filesystem::path> resolve(const std::string& written, const std::filesystem::path& base)
{
    if (written.starts_with("file://")) {
        const QUrl url(QString::fromStdString(written), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            return std::nullopt;
        return std::filesystem::path(url.toLocalFile().toStdString());
    }
    if (written.starts_with("/"))
        return std::filesystem::path(written);
    // Joined to the base, an empty path would name the playlist's own folder.
    if (written.empty())
        return std::nullopt;
    return base / written;
}

// Composes accents, so an é written as one character and an e followed by a combining accent give
// the same key.
std::string nfc(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

}

const std::set<std::string>& extensions()
{
    static const std::set<std::string> set{"m3u", "m3u8"};
    return set;
}

bool isPlaylist(const std::filesystem::path& file)
{
    const std::string ext = AudioFile::lowerExtension(file);
    if (extensions().contains(ext))
        return true;
    if (ext != "txt")
        return false;
    // A file that can't be read counts as an empty head, and so does one that isn't UTF-8.
    std::string head = readBytes(file, 64).value_or(std::string());
    if (!isUTF8(head))
        head.clear();
    return M3U::looksLikePlaylist(head);
}

std::optional<Read> read(const std::filesystem::path& file)
{
    auto bytes = readBytes(file);
    if (!bytes)
        return std::nullopt;
    const std::string text = isUTF8(*bytes) ? *bytes : fromLatin1(*bytes);
    const M3U::Parsed parsed = M3U::parse(text, file.stem().string());

    Read result;
    result.playlist.origin = PlaylistOrigin::file;
    result.playlist.name = parsed.name;
    const auto base = file.parent_path();
    for (const M3U::Entry& parsedEntry : parsed.entries) {
        PlaylistImport::Entry entry = entryOf(parsedEntry);
        // A playlist written on a system that treats composed and decomposed names as one
        // may spell a name in the other form than the file here has.
        if (auto resolved = resolve(parsedEntry.path, base); resolved && (resolved = platform::findNormalized(*resolved))) {
            std::error_code error;
            // Links are resolved first, so the checks below judge the song file and not the link.
            // A missing file sets the error instead of throwing, and the entry then keeps its path
            // as written.
            auto target = std::filesystem::canonical(*resolved, error);
            if (!error && AudioFile::isAccepted(target) && std::filesystem::is_regular_file(target, error)) {
                entry.path = target.string();
                result.songs.push_back(target);
            }
        }
        // Added even when no file matched, so the playlist keeps its length and order.
        result.playlist.entries.push_back(std::move(entry));
    }
    return result;
}

std::vector<PlaylistImport> phoneBackups(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error_code forms, a missing folder or a failure partway ends the loop without
    // throwing; files found by then are still used.
    for (std::filesystem::directory_iterator it(folder / "playlists", error), end; !error && it != end;
         it.increment(error)) {
        const auto& path = it->path();
        const std::string name = path.filename().string();
        const std::string ext = AudioFile::lowerExtension(path);
        if (name.starts_with(".") || (ext != "txt" && ext != "m3u" && ext != "m3u8"))
            continue;
        files.push_back(path);
    }
    // Directory iteration has no specified order.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });

    std::vector<PlaylistImport> playlists;
    for (const auto& file : files) {
        auto bytes = readBytes(file);
        if (!bytes || !isUTF8(*bytes) || !M3U::looksLikePlaylist(*bytes))
            continue;
        const M3U::Parsed parsed = M3U::parse(*bytes, file.stem().string());
        PlaylistImport playlist;
        playlist.origin = PlaylistOrigin::phone;
        playlist.key = nfc(file.filename().string());
        playlist.name = parsed.name;
        for (const M3U::Entry& entry : parsed.entries)
            playlist.entries.push_back(entryOf(entry));
        playlists.push_back(std::move(playlist));
    }
    return playlists;
}

}
