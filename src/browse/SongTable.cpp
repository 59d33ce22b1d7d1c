/*
 * Supplies the song table with its columns, their stored arrangement and its sorted rows. A load
 * reads the songs, turns their sortable fields into numbers in prepare(), sorts, and passes the
 * result to replace(), which swaps it in within a model reset. Songs stay at fixed places in
 * tracks_; order_ lists the places shown, row by row, and rowOfPlace_ is its inverse, so sorting
 * moves numbers and not songs. Code that changes order_ must run indexRows() before rowOf() is
 * used again. setSort() and keepFavorites() change the rows in place, without another query.
 */
#include "browse/SongTable.h"

#include "platform/Log.h"
#include "store/Collation.h"
#include "store/LibraryStore.h"
#include "widgets/Format.h"

#include <QCollatorSortKey>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace folvia {

// ---- Columns ---------------------------------------------------------------------------------

const std::array<SongColumn, SongColumn::count>& SongColumn::all()
{
    // Entries stand in the order of SongColumn::Id, because data() and headerData() use the Id as
    // the position here: year is 4 and so must be the fifth entry. Each sort key must also be
    // known to fieldOf(), or sorting by it does nothing. The two numbers are the minimum and ideal
    // widths, the two flags trailing alignment and default visibility.
    static const std::array<SongColumn, count> columns{{
        {title, "title", "Title", 120, 240, "title", false, true},
        {artist, "artist", "Artist", 80, 160, "groupArtist", false, true},
        {album, "album", "Album", 80, 180, "album", false, true},
        {genre, "genre", "Genre", 60, 100, "genre", false, false},
        {year, "year", "Year", 36, 44, "yearKey", false, true},
        {time, "time", "Time", 40, 50, "duration", true, true},
        {format, "format", "Format", 40, 56, "format", false, true},
        {bitrate, "bitrate", "Bitrate", 60, 76, "bitrate", true, true},
        {size, "size", "Size", 50, 64, "size", true, false},
        {plays, "plays", "Plays", 36, 44, "playCount", true, true},
        {added, "added", "Added", 70, 96, "dateAdded", false, true},
    }};
    return columns;
}

// The result points into the static array of all(), so it stays valid between calls and the caller
// doesn't own it.
const SongColumn* SongColumn::withID(const QString& id)
{
    for (const SongColumn& c : all()) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Sort keys aren't identifiers: "yearKey" finds the Year column here, while "year" finds none.
const SongColumn* SongColumn::sortingBy(const QString& key)
{
    for (const SongColumn& c : all()) {
        if (c.sortKey == key)
            return &c;
    }
    return nullptr;
}

SongColumnLayout SongColumnLayout::defaults()
{
    SongColumnLayout layout;
    for (const SongColumn& c : SongColumn::all())
        layout.columns.push_back({c.id, c.idealWidth, c.shownByDefault});
    return layout;
}

QByteArray SongColumnLayout::toJson() const
{
    // The array's order is the column order, so no position is written for an entry.
    QJsonArray list;
    for (const Entry& e : columns)
        list.append(QJsonObject{{"id", e.id}, {"width", e.width}, {"visible", e.visible}});
    return QJsonDocument(QJsonObject{{"columns", list}}).toJson(QJsonDocument::Compact);
}

std::optional<SongColumnLayout> SongColumnLayout::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value("columns");
    if (!list.isArray())
        return std::nullopt;
    SongColumnLayout layout;
    std::set<QString> seen;
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject entry = value.toObject();
        const SongColumn* column = SongColumn::withID(entry.value("id").toString());
        // The first entry of a repeated identifier wins, so a column can't appear twice in the
        // table.
        if (!column || seen.count(column->id))
            continue;
        seen.insert(column->id);
        // A width that is missing or not a whole number becomes the ideal one, and a stored one is
        // raised to the minimum. For title, no width gives 240, 50 gives 120 and 300 stays 300.
        const int width = entry.value("width").toInt(column->idealWidth);
        layout.columns.push_back({column->id, std::max(width, column->minWidth),
                                  entry.value("visible").toBool(column->shownByDefault)});
    }
    // From here on each known column is in the layout exactly once. A list with only year and
    // title yields those two first, then the other nine in default order, starting with artist.
    for (const SongColumn& c : SongColumn::all()) {
        if (!seen.count(c.id))
            layout.columns.push_back({c.id, c.idealWidth, c.shownByDefault});
    }
    return layout;
}

// ---- Sorting -----------------------------------------------------------------------------------

namespace {

using Keys = SongTableModel::Loaded::Keys;

// The five text fields come first, in the slot order of Keys::localized and Keys::plain, because
// Comparator uses their value as the array index: genre is 3, format is 4. SongColumn::Id has
// another order, so the two must not be cast into each other.
enum class Field { title,
                   groupArtist,
                   album,
                   genre,
                   format,
                   year,
                   duration,
                   bitrate,
                   size,
                   playCount,
                   dateAdded,
                   none };

// Resolves the text key once per sort, so that the many comparisons switch on a number instead of
// matching strings. An unknown key gives none, which sortSongs() leaves out.
Field fieldOf(const QString& key)
{
    static const std::pair<const char*, Field> names[] = {
        {"title", Field::title},
        {"groupArtist", Field::groupArtist},
        {"album", Field::album},
        {"genre", Field::genre},
        {"format", Field::format},
        {"yearKey", Field::year},
        {"duration", Field::duration},
        {"bitrate", Field::bitrate},
        {"size", Field::size},
        {"playCount", Field::playCount},
        {"dateAdded", Field::dateAdded},
    };
    for (const auto& [name, field] : names) {
        if (key == QLatin1String(name))
            return field;
    }
    return Field::none;
}

// Gives -1, 0 or 1: for 3 and 5 it is 0 - 1 = -1. Subtracting the values instead would wrap around
// for the unsigned ranks and could overflow for the signed fields.
template <typename T>
int threeWay(T a, T b)
{
    return (a > b) - (a < b);
}

// One step of a sort. compare() answers in the ascending sense whatever `ascending` says, and
// sortSongs() applies the direction. `localized` chooses between the two ranks of a text field and
// has no effect on the numeric ones.
struct Comparator {
    Field field;
    bool ascending;
    bool localized;

    int compare(const Keys& a, const Keys& b) const
    {
        switch (field) {
        case Field::title:
        case Field::groupArtist:
        case Field::album:
        case Field::genre:
        case Field::format: {
            const auto i = size_t(field);
            return localized ? threeWay(a.localized[i], b.localized[i]) : threeWay(a.plain[i], b.plain[i]);
        }
        case Field::year: return threeWay(a.year, b.year);
        case Field::duration: return threeWay(a.duration, b.duration);
        case Field::bitrate: return threeWay(a.bitrate, b.bitrate);
        case Field::size: return threeWay(a.size, b.size);
        case Field::playCount: return threeWay(a.plays, b.plays);
        case Field::dateAdded: return threeWay(a.added, b.added);
        case Field::none: return 0;
        }
        return 0;
    }
};

// Ranks of one text field: equal ranks for texts that compare equal, so that the stable sort
// keeps such songs in the store's order.
template <typename Less>
std::vector<uint32_t> ranks(const std::vector<QString>& texts, Less less)
{
    // byText becomes the list of text indexes in sorted order, which the loop below inverts. The
    // rank rises only where a text is greater than the one before it. Rock, Jazz, Pop sort to 1,
    // 2, 0 and get the ranks 2, 0, 1.
    std::vector<uint32_t> byText(texts.size());
    std::iota(byText.begin(), byText.end(), 0u);
    std::stable_sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return less(a, b); });
    std::vector<uint32_t> rank(texts.size());
    uint32_t current = 0;
    for (size_t i = 0; i < byText.size(); ++i) {
        if (i > 0 && less(byText[i - 1], byText[i]))
            ++current;
        rank[byText[i]] = current;
    }
    return rank;
}

// Ranks every song's value of one text field, comparing each distinct text once.
void rankField(const std::vector<Track>& tracks, const std::string Track::*member, size_t slot,
               std::vector<Keys>& keys, const QCollator& collator)
{
    // Maps each text to its index in `texts`, so repeated artists, albums and genres are collated
    // once. Genres Rock, Jazz, Rock make the texts Rock, Jazz and textOf 0, 1, 0; the localized
    // ranks 1, 0 then give the songs 1, 0, 1.
    std::unordered_map<std::string, uint32_t> distinct;
    std::vector<uint32_t> textOf(tracks.size());
    std::vector<QString> texts;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string& value = tracks[i].*member;
        auto [it, added] = distinct.try_emplace(value, uint32_t(texts.size()));
        if (added)
            texts.push_back(qstringFromUtf8(value));
        textOf[i] = it->second;
    }
    // Sort keys are built once per text because sorting compares each text repeatedly, and
    // comparing two ready keys costs less than collating the strings each time.
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(texts.size());
    for (const QString& text : texts)
        sortKeys.push_back(collator.sortKey(text));
    const auto localized = ranks(texts, [&](uint32_t a, uint32_t b) { return sortKeys[a].compare(sortKeys[b]) < 0; });
    // Plain order is the order of code points, which UTF-16 comparison gives for every
    // character outside the surrogate range and which QString::compare keeps for pairs.
    const auto plain = ranks(texts, [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; });
    for (size_t i = 0; i < tracks.size(); ++i) {
        keys[i].localized[slot] = localized[textOf[i]];
        keys[i].plain[slot] = plain[textOf[i]];
    }
}

}

void sortSongs(std::vector<uint32_t>& order, const std::vector<Keys>& keys, const std::vector<SongSort>& sort)
{
    std::vector<Comparator> comparators;
    for (const SongSort& s : sort) {
        const Field field = fieldOf(s.key);
        if (field != Field::none)
            comparators.push_back({field, s.ascending, s.localized});
    }
    // Without a usable comparator the order stays as it came in, which for prepare() is the
    // store's order.
    if (comparators.empty())
        return;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const Keys& x = keys[a];
        const Keys& y = keys[b];
        // The first comparator that tells the songs apart decides; later ones only break ties.
        for (const Comparator& c : comparators) {
            const int result = c.compare(x, y);
            // Descending turns the test around instead of reversing the finished list, so songs
            // that tie on every comparator keep their earlier order in both directions.
            if (result != 0)
                return c.ascending ? result < 0 : result > 0;
        }
        return false;
    });
}

// ---- The model -----------------------------------------------------------------------------------

SongTableModel::SongTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// With 3 favorites the last part is "3", so adding one makes the Favorites page load again. The
// page of all songs has an empty last part, which differs even from the "0" of no favorites.
ReloadKey SongTableModel::key(int64_t version, const QString& search, bool favoritesOnly, size_t favoriteCount)
{
    return {version, search, favoritesOnly ? QString::number(favoriteCount) : QString()};
}

SongTableModel::Loaded SongTableModel::prepare(std::vector<Track> tracks, std::vector<SongSort> sort)
{
    Loaded loaded;
    loaded.tracks = std::move(tracks);
    const auto& songs = loaded.tracks;
    loaded.keys.resize(songs.size());
    const QCollator collator = standardCollator();
    // The position in this array is the rank slot, so it must match the first five values of
    // Field.
    const std::string Track::*texts[] = {&Track::title, &Track::groupArtist, &Track::album, &Track::genre,
                                         &Track::format};
    for (size_t slot = 0; slot < std::size(texts); ++slot)
        rankField(songs, texts[slot], slot, loaded.keys, collator);
    for (size_t i = 0; i < songs.size(); ++i) {
        Keys& k = loaded.keys[i];
        k.year = songs[i].yearKey();
        k.bitrate = songs[i].bitrate;
        k.plays = songs[i].playCount;
        k.duration = songs[i].duration;
        k.size = songs[i].size;
        k.added = songs[i].dateAdded.time_since_epoch().count();
    }
    // The map holds places in `tracks`, not rows, so it stays right through re-sorting and
    // removals. If an ID came up twice, emplace would keep the first place.
    loaded.placeOfID.reserve(songs.size());
    for (size_t i = 0; i < songs.size(); ++i)
        loaded.placeOfID.emplace(songs[i].id, uint32_t(i));
    loaded.order.resize(songs.size());
    // Starts from the store's order, which the stable sort then keeps among songs that tie.
    std::iota(loaded.order.begin(), loaded.order.end(), 0u);
    sortSongs(loaded.order, loaded.keys, sort);
    loaded.sort = std::move(sort);
    return loaded;
}

void SongTableModel::load(const ReloadKey& key, std::shared_ptr<LibraryStore> store, bool favoritesOnly,
                          std::set<QString> favorites, std::vector<SongSort> sort)
{
    if (key_ == key)
        return;
    // Recorded at the start, so a repeated call with this key returns at once even while the query
    // runs. A failed read counts as done too: another try needs a different key.
    key_ = key;
    loading_ = true;
    const std::string search = key.search.toStdString();
    loader_.run<Loaded>(
        this,
        [store = std::move(store), search, favoritesOnly, favorites = std::move(favorites), sort = std::move(sort)] {
            std::vector<Track> tracks;
            if (store) {
                try {
                    tracks = store->allTracks(search);
                } catch (const std::exception&) {
                    logFailure(lcBrowse(), "Couldn't read the songs");
                    tracks.clear();
                }
            }
            if (favoritesOnly) {
                // Filtering comes before prepare(), so keys, ranks and places are made only for
                // the songs that stay and their indexes match.
                std::erase_if(tracks, [&](const Track& t) { return !favorites.count(qstringFromUtf8(t.audioID)); });
            }
            return prepare(std::move(tracks), sort);
        },
        [this, search = key.search](Loaded loaded) { replace(std::move(loaded), search); });
}

void SongTableModel::replace(Loaded fresh, const QString& search)
{
    beginResetModel();
    tracks_ = std::move(fresh.tracks);
    keys_ = std::move(fresh.keys);
    order_ = std::move(fresh.order);
    placeOfID_ = std::move(fresh.placeOfID);
    // The user may have chosen another order while the load ran: the rows follow the newer one.
    if (sort_.empty())
        sort_ = std::move(fresh.sort);
    else if (fresh.sort != sort_)
        sortSongs(order_, keys_, sort_);
    // Changes only together with the rows, so during a load it still names the search that the
    // visible rows answer.
    loadedSearch_ = search;
    loading_ = false;
    // Must follow the last sort and precede endResetModel(), since whoever reacts to the reset may
    // ask for rows by song ID.
    indexRows();
    endResetModel();
    emit loaded();
}

void SongTableModel::setSort(const std::vector<SongSort>& sort)
{
    if (sort == sort_)
        return;
    // Kept even when no song is loaded yet: replace() compares it with the sort a finished load
    // used and sorts again if they differ.
    sort_ = sort;
    // Views may create persistent indexes in answer to this signal, so the list of them is read
    // only afterwards.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Row numbers change with the sort, but places in tracks_ don't, so each index is remembered
    // by its place. If row 0 shows place 7 and the sort moves that song to row 4, rowOfPlace_[7]
    // is 4 afterwards and the index moves there.
    std::vector<uint32_t> places;
    places.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        places.push_back(order_[size_t(index.row())]);
    // Sorts the rows as they stand, not the store's order: songs that tie under the new
    // comparators stay as the previous sort left them.
    sortSongs(order_, keys_, sort_);
    indexRows();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOfPlace_[places[size_t(i)]], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit resorted();
}

void SongTableModel::keepFavorites(const std::set<QString>& favorites)
{
    // From the bottom up, one contiguous run of rows at a time, so that selections and
    // persistent indexes follow the rows that stay.
    int row = int(order_.size()) - 1;
    bool removed = false;
    while (row >= 0) {
        auto gone = [&](int r) { return !favorites.count(qstringFromUtf8(track(r).audioID)); };
        if (!gone(row)) {
            --row;
            continue;
        }
        // Widens the run upwards to the first song that stays. With rows 1, 2 and 4 of 0 to 5
        // gone, row 4 is removed first and then rows 1 to 2 together; the lower rows keep their
        // numbers until their turn.
        int first = row;
        while (first > 0 && gone(first - 1))
            --first;
        beginRemoveRows({}, first, row);
        // Only the row list shrinks. The song remains in tracks_, keys_ and placeOfID_ until the
        // next load, and the final indexRows() leaves its place at -1.
        order_.erase(order_.begin() + first, order_.begin() + row + 1);
        endRemoveRows();
        removed = true;
        row = first - 1;
    }
    if (removed)
        indexRows();
}

// Rebuilds the inverse of order_. With three songs and the rows showing places 2 and 0,
// rowOfPlace_ becomes 1, -1, 0.
void SongTableModel::indexRows()
{
    rowOfPlace_.assign(tracks_.size(), -1);
    for (size_t r = 0; r < order_.size(); ++r)
        rowOfPlace_[order_[r]] = int(r);
}

std::vector<Track> SongTableModel::tracks() const
{
    std::vector<Track> list;
    list.reserve(order_.size());
    for (uint32_t place : order_)
        list.push_back(tracks_[place]);
    return list;
}

// The set runs by ID, so the rows are collected and sorted to get table order. IDs without a row
// are skipped, and the result can be shorter than `ids`.
std::vector<Track> SongTableModel::tracksWithIDs(const std::set<int64_t>& ids) const
{
    std::vector<int> rows;
    for (int64_t id : ids) {
        if (const int r = rowOf(id); r >= 0)
            rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    std::vector<Track> list;
    list.reserve(rows.size());
    for (int r : rows)
        list.push_back(track(r));
    return list;
}

// Goes from ID to place to row. Both an unknown ID and a loaded song that keepFavorites() took out
// give -1.
int SongTableModel::rowOf(int64_t id) const
{
    const auto found = placeOfID_.find(id);
    return found == placeOfID_.end() ? -1 : rowOfPlace_[found->second];
}

// Selected songs that have no row any more are left out, as tracksWithIDs() skips them.
std::vector<int64_t> SongTableModel::dragged(int64_t dragged, const std::set<int64_t>& selection) const
{
    if (!selection.count(dragged))
        return {dragged};
    std::vector<int64_t> ids;
    for (const Track& t : tracksWithIDs(selection))
        ids.push_back(t.id);
    return ids;
}

// A valid parent has no rows because the table is flat; Qt asks this of cells as well as of the
// root.
int SongTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(order_.size()); }

int SongTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : SongColumn::count; }

QString SongTableModel::dateText(Date date)
{
    const QDate day = QDateTime::fromMSecsSinceEpoch(
                          std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count())
                          .date();
    // The locale's long date without the weekday and with abbreviated month names, as
    // "Dec 16, 2026" or "16. Dez. 2026".
    const QLocale locale;
    // The pattern is kept between calls because the Added column needs it for each cell, and it is
    // rebuilt when the locale's name changes.
    static QString patternLocale;
    static QString pattern;
    if (pattern.isEmpty() || patternLocale != locale.name()) {
        pattern = locale.dateFormat(QLocale::LongFormat);
        // Takes out the weekday with the comma or period and the spaces after it: "dddd, MMMM d,
        // yyyy" becomes "MMMM d, yyyy", and the next step makes that "MMM d, yyyy". The trim
        // covers locales that put the weekday last.
        pattern.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
        pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        pattern = pattern.trimmed();
        patternLocale = locale.name();
    }
    return locale.toString(day, pattern);
}

QString SongTableModel::text(const Track& t, SongColumn::Id column)
{
    switch (column) {
    case SongColumn::title: return qstringFromUtf8(t.title);
    // Shows the song's own artist and falls back to groupArtist, while the column sorts by
    // groupArtist. Neighbouring rows can therefore show artists that look out of order.
    case SongColumn::artist: return qstringFromUtf8(t.artist.empty() ? t.groupArtist : t.artist);
    case SongColumn::album: return qstringFromUtf8(t.album);
    case SongColumn::genre: return qstringFromUtf8(t.genre);
    case SongColumn::year: return t.year ? QString::number(*t.year) : QString();
    case SongColumn::time: return Format::time(t.duration);
    case SongColumn::format: return qstringFromUtf8(t.format);
    // A bitrate of 0 leaves the cell blank instead of showing "0 kbps"; the play count below does
    // the same.
    case SongColumn::bitrate: return t.bitrate > 0 ? QString::number(t.bitrate) + QStringLiteral(" kbps") : QString();
    case SongColumn::size: return Format::bytes(t.size);
    case SongColumn::plays: return t.playCount > 0 ? QString::number(t.playCount) : QString();
    case SongColumn::added: return dateText(t.dateAdded);
    case SongColumn::count: break;
    }
    return {};
}

QVariant SongTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(order_.size()) || index.column() >= SongColumn::count)
        return {};
    const auto column = SongColumn::Id(index.column());
    switch (role) {
    case Qt::DisplayRole: return text(track(index.row()), column);
    case Qt::ToolTipRole:
        if (column == SongColumn::title || column == SongColumn::artist || column == SongColumn::album)
            return text(track(index.row()), column);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (SongColumn::all()[column].trailing ? Qt::AlignTrailing : Qt::AlignLeading));
    case TrackIDRole: return QVariant::fromValue(qint64(track(index.row()).id));
    default: return {};
    }
}

QVariant SongTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= SongColumn::count)
        return {};
    const SongColumn& column = SongColumn::all()[size_t(section)];
    if (role == Qt::DisplayRole)
        return column.header;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (column.trailing ? Qt::AlignTrailing : Qt::AlignLeading));
    return {};
}

Qt::ItemFlags SongTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be dragged but accept no drops, and ItemNeverHasChildren spares views from looking
    // for child rows.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

}
