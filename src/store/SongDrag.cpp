/*
 * Converts a drag payload to compact JSON and back, wraps it in Qt mime data, and hashes it.
 * Encoding picks an encoder by the variant's active alternative; decoding finds the case key
 * first, then checks the inner values step by step, carrying a dotted path along so that an error
 * can say where it happened. Decoding failures travel as SongDragDecodeError up to fromMimeData,
 * which logs them and returns no value.
 */
#include "store/SongDrag.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <array>

namespace folvia {

namespace {

using Kind = SongDragDecodeError::Kind;

// Indexed by the variant's index when writing and matched by position in fromJson's switch, so the
// order must stay that of the alternatives in SongDrag::value: Tracks 0, Album 1, Artist 2.
constexpr std::array caseKeys{"tracks", "album", "artist"};

// An empty path is the top level and adds no leading dot: "" with "tracks" gives "tracks", and
// that with "_0" gives "tracks._0".
QString joined(const QString& path, const QString& key)
{
    return path.isEmpty() ? key : path + u'.' + key;
}

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("bool");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::String: return QStringLiteral("string");
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::Object: return QStringLiteral("object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

[[noreturn]] void mismatch(const QString& path, const char* expected, const QJsonValue& found)
{
    throw SongDragDecodeError(Kind::typeMismatch, path,
                              QStringLiteral("Expected to decode %1 but found %2 instead.").arg(QLatin1String(expected), typeName(found)));
}

// A missing key is reported at the path of the object that lacks it, with the key itself only in
// the message; a value of the wrong type is reported at its own path.
QJsonValue member(const QJsonObject& object, const QString& path, const char* key)
{
    const auto found = object.find(QLatin1String(key));
    if (found == object.end())
        throw SongDragDecodeError(Kind::keyNotFound, path,
                                  QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(key)));
    return *found;
}

QJsonObject objectAt(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        mismatch(path, "a keyed container", value);
    return value.toObject();
}

std::string stringAt(const QJsonObject& object, const QString& path, const char* key)
{
    const QJsonValue value = member(object, path, key);
    if (!value.isString())
        mismatch(joined(path, QLatin1String(key)), "String", value);
    return value.toString().toStdString();
}

// For 2.5 the two calls give 0 and 1, so it is refused; for 12 both give 12. Strings and booleans
// already fail the isDouble test.
int64_t integerAt(const QJsonValue& value, const QString& path)
{
    // toInteger answers its default for anything that is not a whole number within range,
    // so a value is valid exactly when two different defaults give the same answer.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        mismatch(path, "Int64", value);
    return value.toInteger();
}

QJsonObject encoded(const SongDrag::Tracks& tracks)
{
    QJsonArray ids;
    // The qint64 overload keeps the id as an integer; going through double would round ids beyond
    // 2^53. The explicit cast also avoids an ambiguous call where int64_t is a different type from
    // qint64.
    for (int64_t id : tracks.ids)
        ids.append(QJsonValue(qint64(id)));
    return {{QStringLiteral("_0"), ids}};
}

QJsonObject encoded(const SongDrag::Album& album)
{
    return {{QStringLiteral("artist"), QString::fromStdString(album.artist)},
            {QStringLiteral("title"), QString::fromStdString(album.title)}};
}

QJsonObject encoded(const SongDrag::Artist& artist)
{
    return {{QStringLiteral("_0"), QString::fromStdString(artist.name)}};
}

}

SongDragDecodeError::SongDragDecodeError(Kind kind, QString codingPath, const QString& description)
    : std::runtime_error(description.toStdString()), kind_(kind), codingPath_(std::move(codingPath))
{
}

const QString& SongDrag::mimeType()
{
    static const QString type = QStringLiteral("com.Zanth.folvia.songs");
    return type;
}

QByteArray SongDrag::toJson() const
{
    // Overload resolution chooses the encoder, so a new alternative needs its own encoded() as
    // well as a case key.
    const QJsonObject inner = std::visit([](const auto& payload) { return encoded(payload); }, value);
    const QJsonObject outer{{QLatin1String(caseKeys[value.index()]), inner}};
    // QJsonObject writes its keys in sorted order; "artist" before "title" is the order
    // readers of the album case expect.
    return QJsonDocument(outer).toJson(QJsonDocument::Compact);
}

SongDrag SongDrag::fromJson(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SongDragDecodeError(Kind::dataCorrupted, {},
                                  QStringLiteral("The given data was not valid JSON: %1.").arg(parseError.errorString()));
    if (!document.isObject())
        mismatch({}, "a keyed container", document.isArray() ? QJsonValue(document.array()) : QJsonValue());
    const QJsonObject outer = document.object();

    // Exactly one known key must be present. Unknown keys are ignored, so an extra "x" beside
    // "artist" still decodes, while "tracks" together with "album", or no known key at all, is
    // refused.
    int recognised = 0;
    size_t which = 0;
    for (size_t i = 0; i < caseKeys.size(); ++i) {
        if (outer.contains(QLatin1String(caseKeys[i]))) {
            ++recognised;
            which = i;
        }
    }
    if (recognised != 1)
        throw SongDragDecodeError(Kind::typeMismatch, {}, QStringLiteral("Invalid number of keys found, expected one."));

    const QString path = QLatin1String(caseKeys[which]);
    const QJsonObject inner = objectAt(outer.value(path), path);
    switch (which) {
    case 0: {
        const QJsonValue list = member(inner, path, "_0");
        const QString listPath = joined(path, QStringLiteral("_0"));
        if (!list.isArray())
            mismatch(listPath, "an unkeyed container", list);
        std::vector<int64_t> ids;
        const QJsonArray array = list.toArray();
        ids.reserve(size_t(array.size()));
        // One bad element rejects the whole list: in {"tracks":{"_0":[12,"7"]}} the second one
        // fails at "tracks._0.Index 1". An empty array is accepted and gives a drag with no songs.
        for (qsizetype i = 0; i < array.size(); ++i)
            ids.push_back(integerAt(array.at(i), joined(listPath, QStringLiteral("Index %1").arg(i))));
        return tracks(std::move(ids));
    }
    case 1: {
        std::string artistName = stringAt(inner, path, "artist");
        std::string title = stringAt(inner, path, "title");
        return album(std::move(artistName), std::move(title));
    }
    default:
        return artist(stringAt(inner, path, "_0"));
    }
}

QMimeData* SongDrag::toMimeData() const
{
    auto* data = new QMimeData;
    data->setData(mimeType(), toJson());
    return data;
}

std::optional<SongDrag> SongDrag::fromMimeData(const QMimeData* data)
{
    // Data without our format is an ordinary foreign drag and returns without a log entry; only
    // data that claims the format and fails to decode is logged.
    if (!data || !data->hasFormat(mimeType()))
        return std::nullopt;
    try {
        return fromJson(data->data(mimeType()));
    } catch (const SongDragDecodeError&) {
        logQuietFailure(lcBrowse(), "Dropped data that isn't a song drag of ours");
        return std::nullopt;
    }
}

}

size_t std::hash<folvia::SongDrag>::operator()(const folvia::SongDrag& drag) const noexcept
{
    // Starting from the case index sets apart cases that hold the same text. Mixing depends on
    // order, matching operator==, for which ids 1, 2 and 2, 1 are different drags. A field added
    // to a payload's equality may be left out here, but nothing that equality ignores may be mixed
    // in.
    size_t seed = drag.value.index();
    const auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    if (const auto* tracks = std::get_if<folvia::SongDrag::Tracks>(&drag.value)) {
        mix(tracks->ids.size());
        for (int64_t id : tracks->ids)
            mix(std::hash<int64_t>{}(id));
    } else if (const auto* album = std::get_if<folvia::SongDrag::Album>(&drag.value)) {
        mix(std::hash<std::string>{}(album->artist));
        mix(std::hash<std::string>{}(album->title));
    } else if (const auto* artist = std::get_if<folvia::SongDrag::Artist>(&drag.value)) {
        mix(std::hash<std::string>{}(artist->name));
    }
    return seed;
}
