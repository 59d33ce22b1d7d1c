#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

class QMimeData;

namespace folvia {

// Why a drag payload did not decode. Drop targets only need to know that it failed; the
// kind and the coding path are kept for the log and for tests.
class SongDragDecodeError : public std::runtime_error {
public:
    enum class Kind { typeMismatch,
                      keyNotFound,
                      dataCorrupted };

    SongDragDecodeError(Kind kind, QString codingPath, const QString& description);

    Kind kind() const { return kind_; }
    // The keys leading to the failing value, joined with ".", empty for the top level.
    const QString& codingPath() const { return codingPath_; }
    QString description() const { return QString::fromStdString(what()); }

private:
    Kind kind_;
    QString codingPath_;
};

// The one payload of dragged library music. It names what was dragged, not the songs'
// data; the receiver resolves it against the library.
struct SongDrag {
    // These songs, in this order.
    struct Tracks {
        std::vector<int64_t> ids;
        bool operator==(const Tracks&) const = default;
    };
    // The album with this Filed Under artist and title.
    struct Album {
        std::string artist;
        std::string title;
        bool operator==(const Album&) const = default;
    };
    // Every song filed under this artist.
    struct Artist {
        std::string name;
        bool operator==(const Artist&) const = default;
    };

    std::variant<Tracks, Album, Artist> value;

    static SongDrag tracks(std::vector<int64_t> ids) { return {Tracks{std::move(ids)}}; }
    static SongDrag album(std::string artist, std::string title) { return {Album{std::move(artist), std::move(title)}}; }
    static SongDrag artist(std::string name) { return {Artist{std::move(name)}}; }

    bool operator==(const SongDrag&) const = default;

    // The drag format the payload travels under; only this app understands it.
    static const QString& mimeType();

    // Compact JSON: one member named after the case, holding an object with the payload,
    // {"tracks":{"_0":[12,7,31]}}, {"album":{"artist":"…","title":"…"}}, {"artist":{"_0":"…"}}.
    QByteArray toJson() const;
    // Throws SongDragDecodeError when the data is not such an object.
    static SongDrag fromJson(const QByteArray& json);

    // A new QMimeData carrying the payload under mimeType(); the caller owns it (a QDrag
    // takes it over).
    QMimeData* toMimeData() const;
    // The payload of dropped data; none when it carries no payload or one that does not decode.
    static std::optional<SongDrag> fromMimeData(const QMimeData* data);
};

}

template <>
struct std::hash<folvia::SongDrag> {
    size_t operator()(const folvia::SongDrag& drag) const noexcept;
};
