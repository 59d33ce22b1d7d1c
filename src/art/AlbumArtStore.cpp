/*
 * Keeps album pictures in two folders under one naming rule: saved ones in the directory itself,
 * waiting ones in its candidates folder. Both save functions go through writeInto(), and read()
 * takes any path.
 */
#include "art/AlbumArtStore.h"

#include "art/AlbumArtFile.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <QFile>

namespace folvia {

namespace {

void writeInto(const std::filesystem::path& folder, const std::filesystem::path& file, const QByteArray& data)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    attempt(lcArt(), "Saving an album picture",
            [&] { platform::writeFileAtomically(file, std::string_view(data.constData(), size_t(data.size()))); });
}

}

std::filesystem::path AlbumArtStore::url(const std::string& artist, const std::string& album) const
{
    return albumArtFile(directory, artist, album);
}

std::filesystem::path AlbumArtStore::candidateURL(const std::string& artist, const std::string& album) const
{
    // Reusing the saved picture's file name keeps the two folders matched album by album.
    return candidates() / url(artist, album).filename();
}

void AlbumArtStore::save(const QByteArray& data, const std::string& artist, const std::string& album) const
{
    writeInto(directory, url(artist, album), data);
}

void AlbumArtStore::saveCandidate(const QByteArray& data, const std::string& artist, const std::string& album) const
{
    writeInto(candidates(), candidateURL(artist, album), data);
}

std::optional<QByteArray> AlbumArtStore::read(const std::filesystem::path& file, qint64 limit)
{
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (in.size() > limit)
        return std::nullopt;
    // At the largest qint64, limit + 1 would overflow, so that case reads without a bound.
    const bool bounded = limit < std::numeric_limits<qint64>::max();
    // The extra byte exposes a file that grew after the size check: with a limit of 100, getting
    // 101 bytes means refusal.
    QByteArray bytes = bounded ? in.read(limit + 1) : in.readAll();
    if (in.error() != QFileDevice::NoError || bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

}
