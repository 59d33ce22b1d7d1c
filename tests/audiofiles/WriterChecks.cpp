/*
 * Gives the writer tests a view of audio files that doesn't go through the writer. ffmpeg and
 * ffprobe run as child processes and report the decoded sound and the tags, while a small MP4
 * walker lists atoms and offsets from the raw bytes. The walker's single-level listing serves the
 * top-level questions directly and the search for chunk offsets by recursion. A program that fails
 * gives an empty result, but a malformed atom throws. The rest builds MP4 input, counts temporary
 * files and makes large writes fail.
 */
#include "audiofiles/WriterChecks.h"

#include "bytes/Bytes.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace folvia::test {

namespace {

// Returns what the program printed, or an empty string if it couldn't start, crashed or ended with
// a non-zero code. Its error output stays on a separate channel so that warnings don't mix with
// the result.
std::string runAndRead(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    if (!process.waitForStarted())
        return {};
    // -1 waits without a limit; the default would give up after 30 seconds.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().toStdString();
}

}

// Only audio streams are mapped, so an added or removed picture doesn't change the digest. An
// empty result means ffmpeg failed, so two empty digests say nothing about the sound.
std::string pcmDigest(const std::filesystem::path& file)
{
    std::string out = runAndRead("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", QString::fromStdString(file.string()),
                                            "-map", "0:a", "-c:a", "pcm_s16le", "-f", "md5", "-"});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

QJsonObject probe(const std::filesystem::path& file)
{
    std::string out = runAndRead("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json",
                                             QString::fromStdString(file.string())});
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

std::map<std::string, std::string> probedTags(const std::filesystem::path& file)
{
    std::map<std::string, std::string> tags;
    QJsonObject all = probe(file);
    QJsonObject format = all.value("format").toObject().value("tags").toObject();
    for (auto it = format.begin(); it != format.end(); ++it)
        tags[it.key().toLower().toStdString()] = it.value().toString().toStdString();
    // FLAC's Vorbis comments show up on the stream as well as on the format.
    for (const QJsonValue& stream : all.value("streams").toArray()) {
        // try_emplace adds only keys that are still missing, so the format's value wins over a
        // stream's, and an earlier stream's over a later one's.
        QJsonObject streamTags = stream.toObject().value("tags").toObject();
        for (auto it = streamTags.begin(); it != streamTags.end(); ++it)
            tags.try_emplace(it.key().toLower().toStdString(), it.value().toString().toStdString());
    }
    return tags;
}

namespace {

// offset counts from the start of the whole buffer, not from the parent, and size includes the
// header, so a body starts at offset + header and is size - header long.
struct Box {
    std::string type;
    size_t offset, header, size;
};

// Reads a big-endian number: 00 00 01 02 gives 258. at() throws when the bytes run past the end.
uint64_t be(const std::string& b, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | uint8_t(b.at(at + i));
    return v;
}

std::vector<Box> children(const std::string& b, size_t from, size_t to)
{
    std::vector<Box> out;
    while (from + 8 <= to) {
        size_t size = size_t(be(b, from, 4));
        size_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits, making the header 16
        // bytes; a size of 0 means that the atom runs to the end of its range.
        if (size == 1) {
            size = size_t(be(b, from + 8, 8));
            header = 16;
        } else if (size == 0) {
            size = to - from;
        }
        // A size below its own header, or past the range, would make the walk read the wrong bytes
        // as atoms.
        if (size < header || size > to - from)
            throw std::runtime_error("bad atom in test file");
        out.push_back({b.substr(from + 4, 4), from, header, size});
        from += size;
    }
    return out;
}

void collectOffsets(const std::string& b, size_t from, size_t to, std::vector<uint64_t>& out)
{
    static const std::vector<std::string> containers = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf"};
    for (const Box& box : children(b, from, to)) {
        // An offset table's body holds 4 bytes of version and flags, a 4-byte count, then the
        // entries. In a co64 table the third entry (i = 2) is at body + 8 + 2 * 8 = body + 24.
        size_t body = box.offset + box.header;
        if (box.type == "stco" || box.type == "co64") {
            int width = box.type == "stco" ? 4 : 8;
            uint64_t count = be(b, body + 4, 4);
            for (uint64_t i = 0; i < count; ++i)
                out.push_back(be(b, body + 8 + size_t(i) * width, width));
        } else if (std::find(containers.begin(), containers.end(), box.type) != containers.end()) {
            collectOffsets(b, body, box.offset + box.size, out);
        }
    }
}

}

std::vector<std::string> topLevelTypes(const std::string& mp4)
{
    std::vector<std::string> types;
    for (const Box& box : children(mp4, 0, mp4.size()))
        types.push_back(box.type);
    return types;
}

std::vector<uint64_t> chunkOffsets(const std::string& mp4)
{
    std::vector<uint64_t> offsets;
    collectOffsets(mp4, 0, mp4.size(), offsets);
    return offsets;
}

std::string mediaData(const std::string& mp4)
{
    std::string data;
    for (const Box& box : children(mp4, 0, mp4.size()))
        if (box.type == "mdat")
            data += mp4.substr(box.offset + box.header, box.size - box.header);
    return data;
}

std::string widened(const std::string& mp4)
{
    // The length 8 is given because the text begins with zero bytes. The literal is split because
    // "f" is a hex digit and would be read as part of \x08.
    size_t free = mp4.find(std::string("\0\0\0\x08"
                                       "free",
                                       8));
    EXPECT_NE(free, std::string::npos);
    EXPECT_EQ(mp4.substr(free + 12, 4), "mdat");
    // The new header is 16 bytes instead of 8, so the size grows by 8: an atom of 1008 bytes
    // becomes 1016. It starts where the free atom did, so the media data still begins at free +
    // 16.
    uint64_t size = *bytes::be32(bytes::asBytes(mp4), free + 8) + 8;
    std::string header = std::string("\0\0\0\x01", 4) + "mdat";
    bytes::appendBE32(header, uint32_t(size >> 32));
    bytes::appendBE32(header, uint32_t(size));
    return mp4.substr(0, free) + header + mp4.substr(free + 16);
}

std::string atom(const std::string& type, const std::string& body)
{
    std::string out;
    uint32_t size = uint32_t(body.size() + 8);
    for (int i = 3; i >= 0; --i)
        out += char((size >> (8 * i)) & 0xFF);
    return out + type + body;
}

int temporaryFilesIn(const std::filesystem::path& folder)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().rfind(".folvia-", 0) == 0;
    return count;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    // By default SIGXFSZ ends the process; when it is ignored, the write fails with an error that
    // the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft_ = limit.rlim_cur;
    // Only the soft limit is lowered, so the destructor can raise it again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldSoft_;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}
