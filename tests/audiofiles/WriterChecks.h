#pragma once

#include <QJsonObject>

#include <filesystem>
#include <map>
#include <string>

namespace folvia::test {

// MD5 of the audio decoded to 16-bit PCM by ffmpeg: equal before and after a tag write when
// the write left the audio alone.
std::string pcmDigest(const std::filesystem::path& file);

// ffprobe's view of a file (-show_format -show_streams) as JSON; empty when ffprobe refused it.
QJsonObject probe(const std::filesystem::path& file);

// The container tags ffprobe reports, with lower-cased keys.
std::map<std::string, std::string> probedTags(const std::filesystem::path& file);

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
