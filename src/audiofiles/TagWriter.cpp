#include "audiofiles/TagWriter.h"

#include "audiofiles/FLACWriter.h"
#include "audiofiles/ID3Writer.h"
#include "audiofiles/MP4Writer.h"
#include "audiofiles/SongFile.h"
#include "platform/AtomicFile.h"

#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace folvia {

namespace {

std::string messageFor(TagWriterError::Kind kind, const std::string& detail)
{
    return (kind == TagWriterError::Kind::unsupported ? "Can't write tags into this file: "
                                                      : "The file's tags couldn't be read: ")
           + detail + ".";
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isUUID(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// The folder below the swept one, or nothing once the walk would leave it.
bool isInside(const fs::path& folder, const fs::path& root)
{
    std::string f = folder.lexically_normal().string();
    std::string r = root.lexically_normal().string();
    if (!r.empty() && r.back() != '/')
        r += '/';
    return f.size() > r.size() && f.compare(0, r.size(), r) == 0;
}

bool holdsNothingButDSStore(const fs::path& folder, bool& ok)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    ok = !ec;
    if (!ok)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            ok = false;
            return false;
        }
        if (it->path().filename() != ".DS_Store")
            return false;
    }
    return true;
}

}

TagWriterError::TagWriterError(Kind kind, std::string detail)
    : std::runtime_error(messageFor(kind, detail)), kind_(kind), detail_(std::move(detail))
{
}

namespace TagWriter {

void write(const TagChanges& changes, const fs::path& song)
{
    if (changes.isEmpty())
        return;
    makeWritable(song);
    TagJournal::SongLock lock(song);
    TagJournal::recover(song);
    std::string ext = song.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    std::string kind = lowered(ext);
    if (kind == "mp3")
        ID3::write(changes, song);
    else if (kind == "flac")
        FLACTags::write(changes, song);
    else if (kind == "m4a")
        MP4Tags::write(changes, song);
    else
        throw TagWriterError::unsupported("Folvia doesn't write ." + ext + " tags");
}

void makeWritable(const fs::path& song)
{
    fs::file_status status = fs::status(song);
    if (!fs::exists(status))
        throw fs::filesystem_error("Couldn't read the attributes of", song,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    fs::perms perms = status.permissions();
    if (perms == fs::perms::unknown || (perms & fs::perms::owner_write) != fs::perms::none)
        return;
    fs::permissions(song, perms | fs::perms::owner_read | fs::perms::owner_write);
}

fs::path temporary(const fs::path& song, const std::optional<std::string>& ext)
{
    std::string suffix = ext ? *ext : song.extension().string().substr(song.extension().empty() ? 0 : 1);
    std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return song.parent_path() / (".folvia-" + uuid + "." + suffix);
}

void replace(const fs::path& song, const fs::path& temp)
{
    fs::permissions(temp, fs::status(song).permissions());
    if (std::rename(temp.c_str(), song.c_str()) != 0)
        throw fs::filesystem_error("Couldn't replace", song, temp, std::error_code(errno, std::system_category()));
    platform::syncFolderSoon(song.parent_path().empty() ? fs::path(".") : song.parent_path());
}

void rewrite(const fs::path& song, const std::string& head, uint64_t keepingFrom, const std::string& tail)
{
    fs::path temp = temporary(song);
    try {
        {
            SongFile out(temp, SongFile::Mode::createNew);
            SongFile in(song, SongFile::Mode::read);
            uint64_t length = in.length();
            if (keepingFrom > length || tail.size() > length - keepingFrom)
                throw fs::filesystem_error("Couldn't rewrite", song, std::make_error_code(std::errc::invalid_argument));
            out.write(head);
            in.seek(keepingFrom);
            uint64_t kept = length - keepingFrom - tail.size();
            if (out.copyFrom(in, kept) != kept)
                throw fs::filesystem_error("Couldn't read", song, std::make_error_code(std::errc::io_error));
            out.write(tail);
            out.sync();
        }
        replace(song, temp);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

void overwrite(const fs::path& song, const std::vector<TagJournal::Patch>& patches)
{
    TagJournal::overwrite(song, patches);
}

void overwrite(const fs::path& song, const std::string& bytes, uint64_t offset)
{
    TagJournal::overwrite(song, {{offset, bytes}});
}

LeftoverSweep sweepLeftovers(const fs::path& folder, double olderThanSeconds)
{
    LeftoverSweep sweep;
    std::error_code ec;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return sweep;
    auto cutoff = fs::file_time_type::clock::now()
                  - std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(olderThanSeconds));

    std::vector<std::pair<fs::path, int64_t>> found;
    std::vector<fs::path> journals;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry& entry = *walk;
        if (TagJournal::isJournalName(entry.path().filename().string())) {
            journals.push_back(entry.path());
            continue;
        }
        if (!isLeftoverName(entry.path().filename().string()))
            continue;
        std::error_code attr;
        fs::file_status status = entry.symlink_status(attr);
        if (attr || status.type() != fs::file_type::regular)
            continue;
        fs::file_time_type modified = entry.last_write_time(attr);
        if (attr || !(modified < cutoff))
            continue;
        uintmax_t size = entry.file_size(attr);
        found.emplace_back(entry.path(), attr ? 0 : int64_t(size));
    }

    // Songs come back whole before anything is deleted.
    for (const fs::path& journal : journals)
        if (TagJournal::recoverJournal(journal, olderThanSeconds) == TagJournal::Recovery::rolledBack)
            ++sweep.rolledBack;

    for (const auto& [path, size] : found) {
        std::error_code removeError;
        if (!fs::remove(path, removeError) || removeError)
            continue;
        ++sweep.files;
        sweep.bytes += size;
        fs::path parent = path.parent_path();
        for (int level = 0; level < 2 && isInside(parent, folder); ++level) {
            bool listed = false;
            if (!holdsNothingButDSStore(parent, listed) || !listed)
                break;
            std::error_code ignored;
            fs::remove_all(parent, ignored);
            parent = parent.parent_path();
        }
    }
    return sweep;
}

bool isLeftoverName(const std::string& name)
{
    static const std::string prefix = ".folvia-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string rest = name.substr(prefix.size());
    size_t dot = rest.rfind('.');
    if (dot == std::string::npos || dot + 1 == rest.size())
        return false;
    return isUUID(rest.substr(0, dot));
}

}

}
