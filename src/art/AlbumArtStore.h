#pragma once

#include <QByteArray>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace folvia {

// The Artwork folder: each album's saved picture, named by albumArtFile() (no extension, the
// bytes as saved), and the pictures found but not yet used, under the same names in its
// "candidates" folder. A plain value; the folder is made by the first save.
struct AlbumArtStore {
    std::filesystem::path directory;

    std::filesystem::path url(const std::string& artist, const std::string& album) const;
    std::filesystem::path candidates() const { return directory / "candidates"; }
    std::filesystem::path candidateURL(const std::string& artist, const std::string& album) const;

    // Makes the folder and writes the picture beside the old one, swapping it in whole. A
    // failure is logged and otherwise ignored: the album simply keeps what it had.
    void save(const QByteArray& data, const std::string& artist, const std::string& album) const;
    // The same for the album's candidate.
    void saveCandidate(const QByteArray& data, const std::string& artist, const std::string& album) const;
    // The whole file, or none when it cannot be read or holds more than `limit` bytes (a file
    // that grows while it is read included: no more than `limit` + 1 bytes are ever read).
    static std::optional<QByteArray> read(const std::filesystem::path& file,
                                          qint64 limit = std::numeric_limits<qint64>::max());
};

}
