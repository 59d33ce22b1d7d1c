#pragma once

#include <QJsonObject>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace folvia::test {

// MD5 of the audio decoded to 16-bit PCM by ffmpeg: equal before and after a tag write when
// the write left the audio alone.
std::string pcmDigest(const std::filesystem::path& file);

// ffprobe's view of a file (-show_format -show_streams) as JSON; empty when ffprobe refused it.
QJsonObject probe(const std::filesystem::path& file);

// The container tags ffprobe reports, with lower-cased keys.
std::map<std::string, std::string> probedTags(const std::filesystem::path& file);

// MP4 structure seen from outside the code under test: the top-level atom types in order,
// every chunk offset of every stco/co64 table in file order, and the media data bodies joined.
std::vector<std::string> topLevelTypes(const std::string& mp4);
std::vector<uint64_t> chunkOffsets(const std::string& mp4);
std::string mediaData(const std::string& mp4);

// The file with its media data's 32-bit header and the empty free atom before it turned into
// one 64-bit header: the layout some muxers leave behind, and what narrowing undoes. Every
// offset stays where it was.
std::string widened(const std::string& mp4);

// An MP4 atom with an 8-byte header.
std::string atom(const std::string& type, const std::string& body);

// Files in a folder whose names start with ".folvia-".
int temporaryFilesIn(const std::filesystem::path& folder);

// Makes writes past `bytes` fail in this process (as on a full disk) until destroyed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();

private:
    uint64_t oldSoft_;
};

}
