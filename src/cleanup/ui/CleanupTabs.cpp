/*
 * Fills three tabs of the Cleanup section with what a load of the finders turned up: artist
 * spellings, album spellings with split albums, and playlists sharing a name. In each tab setFound
 * copies its lists out of the load, turns each finding into a row and passes the rows with a
 * headline to showRows. A row carries its finding's id, and makeDetail later searches the copied
 * lists for that id to build the pane, so both sides must form the id in the same way. The fixes
 * themselves go through the uses handed in at construction, and the tabs change none of their own
 * lists when one is applied.
 */
#include "cleanup/ui/CleanupTabs.h"

#include "app/cleanup/CleanupController.h"
#include "cleanup/ui/NameClusterDetail.h"
#include "cleanup/ui/SplitAlbumDetail.h"
#include "widgets/Look.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

const QString dot = QStringLiteral(" \u00B7 ");

QString others(const NameCluster& cluster)
{
    // Starts at 1 because the first spelling is already the row's title. With three spellings A, B
    // and C this gives "B · C"; with one or none the loop doesn't run and the result is empty.
    QStringList names;
    for (size_t i = 1; i < cluster.spellings.size(); ++i)
        names << qs(cluster.spellings[i].name);
    return names.join(dot);
}

QString firstName(const NameCluster& cluster)
{
    // Calling front() on an empty vector is undefined, so a cluster without spellings gets an
    // empty title instead.
    return cluster.spellings.empty() ? QString() : qs(cluster.spellings.front().name);
}

}

// --- Artist Names ---------------------------------------------------------------------------

ArtistNamesTab::ArtistNamesTab(const CleanupViewUses& uses, CleanupView* section, QWidget* parent)
    : FindingsTab(parent), uses_(uses)
{
    rulesButton_ = new QPushButton;
    rulesButton_->setObjectName(QStringLiteral("savedFixes"));
    rulesButton_->setFlat(true);
    rulesButton_->setCursor(Qt::PointingHandCursor);
    rulesButton_->setFont(Look::font(font(), 11));
    rulesButton_->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    // The section may be null, and then the click does nothing. Naming this tab as the context
    // ends the connection when the tab is deleted, which happens on each change of tab.
    connect(rulesButton_, &QPushButton::clicked, this, [section] {
        if (section)
            section->setShowingRules(true);
    });
    list()->setAccessory(rulesButton_);
}

QString ArtistNamesTab::headline(size_t clusters)
{
    if (clusters == 0)
        return QStringLiteral("No artist spelled two ways");
    return grouped(int64_t(clusters)) + QStringLiteral(" artist") + (clusters == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" spelled more than one way");
}

QString ArtistNamesTab::savedFixes(size_t rules)
{
    // The singular is kept for exactly 1, so 0 takes the plural as well.
    return grouped(int64_t(rules)) + QStringLiteral(" saved fix") + (rules == 1 ? QString() : QStringLiteral("es"));
}

FoundRow::Content ArtistNamesTab::row(const NameCluster& cluster)
{
    return {qs(cluster.id()), firstName(cluster), grouped(cluster.trackCount()), QStringLiteral("also ") + others(cluster)};
}

void ArtistNamesTab::setFound(const CleanupFound& found)
{
    // The copy is stored before showRows, so that an id taken from the new rows is looked up in
    // the list they were built from.
    clusters_ = found.artists;
    rulesButton_->setText(savedFixes(found.rules.size()));
    std::vector<FoundRow::Content> rows;
    for (const NameCluster& cluster : clusters_)
        rows.push_back(row(cluster));
    showRows(headline(clusters_.size()), std::move(rows));
}

QWidget* ArtistNamesTab::makeDetail(const QString& id)
{
    // The ids are computed afresh and compared as the QString that row() put in. An id that a
    // newer load no longer contains falls through to null.
    for (const NameCluster& cluster : clusters_) {
        if (qs(cluster.id()) == id)
            return new NameClusterDetail(
                uses_, cluster, NameClusterDetail::Kind::artist, [this] { skip(); }, this);
    }
    return nullptr;
}

// --- Album Names ----------------------------------------------------------------------------

AlbumNamesTab::AlbumNamesTab(const CleanupViewUses& uses, QWidget* parent) : FindingsTab(parent), uses_(uses) {}

QString AlbumNamesTab::headline(size_t clusters, size_t splits)
{
    // A kind with no findings leaves its part out: 3 clusters and 2 splits read "3 spelled more
    // than one way · 2 split across artists", while 0 and 2 leave just the second part. With both
    // at 0 the fixed text stands in.
    QStringList parts;
    if (clusters > 0)
        parts << grouped(int64_t(clusters)) + QStringLiteral(" spelled more than one way");
    if (splits > 0)
        parts << grouped(int64_t(splits)) + QStringLiteral(" split across artists");
    return parts.isEmpty() ? QStringLiteral("No album to fix") : parts.join(dot);
}

// Clusters and split albums share one list of rows. The differing first letter keeps their ids
// apart even if the two underlying ids were the same text.
QString AlbumNamesTab::spellingID(const NameCluster& cluster) { return QStringLiteral("s") + qs(cluster.id()); }

QString AlbumNamesTab::splitID(const SplitAlbum& split) { return QStringLiteral("j") + qs(split.id()); }

FoundRow::Content AlbumNamesTab::row(const NameCluster& cluster)
{
    return {spellingID(cluster), firstName(cluster), grouped(cluster.trackCount()),
            qs(cluster.artist.value_or("")) + QStringLiteral(" \u00B7 also ") + others(cluster)};
}

FoundRow::Content AlbumNamesTab::row(const SplitAlbum& split)
{
    // The row's number is the sum over the artists: 8 songs under one and 4 under another show 12.
    // The names keep the order of split.artists.
    int64_t songs = 0;
    QStringList artists;
    for (const SplitAlbum::Artist& artist : split.artists) {
        songs += artist.trackCount;
        artists << qs(artist.name);
    }
    return {splitID(split), qs(split.album), grouped(songs), QStringLiteral("split across ") + artists.join(dot)};
}

void AlbumNamesTab::setFound(const CleanupFound& found)
{
    clusters_ = found.albums;
    splits_ = found.splits;
    std::vector<FoundRow::Content> rows;
    // Spelling rows come first and split albums follow, the same order as the two parts of the
    // headline.
    for (const NameCluster& cluster : clusters_)
        rows.push_back(row(cluster));
    for (const SplitAlbum& split : splits_)
        rows.push_back(row(split));
    showRows(headline(clusters_.size(), splits_.size()), std::move(rows));
}

QWidget* AlbumNamesTab::makeDetail(const QString& id)
{
    // Compares the prefixed ids, as the rows carry them; a bare cluster.id() would not match.
    // Because of the prefix, an id can match in one of the two loops at most.
    for (const NameCluster& cluster : clusters_) {
        if (spellingID(cluster) == id)
            return new NameClusterDetail(
                uses_, cluster, NameClusterDetail::Kind::album, [this] { skip(); }, this);
    }
    for (const SplitAlbum& split : splits_) {
        if (splitID(split) == id)
            return new SplitAlbumDetail(
                uses_, split, [this] { skip(); }, this);
    }
    return nullptr;
}

// --- Playlists ------------------------------------------------------------------------------

PlaylistTwinsTab::PlaylistTwinsTab(const CleanupViewUses& uses, QWidget* parent) : FindingsTab(parent), uses_(uses) {}

QString PlaylistTwinsTab::headline(size_t groups)
{
    if (groups == 0)
        return QStringLiteral("No playlists share a name");
    return QStringLiteral("Playlists sharing a name \u00B7 ") + grouped(int64_t(groups));
}

QString PlaylistTwinsTab::originWord(PlaylistOrigin origin)
{
    // There is no default label, so a compiler can warn when a new origin is added without a word.
    // The return after the switch answers for a value outside the enumerators.
    switch (origin) {
    case PlaylistOrigin::musicApp:
        return QStringLiteral("from the Music app");
    case PlaylistOrigin::phone:
        return QStringLiteral("from iPhone");
    case PlaylistOrigin::computer:
    case PlaylistOrigin::file:
        return QStringLiteral("made here");
    }
    return QStringLiteral("made here");
}

FoundRow::Content PlaylistTwinsTab::row(const PlaylistTwins& twins)
{
    // One word for each playlist, repeats included and in the order of the set: two identical
    // lists, one made here and one from the phone, read "Copies · made here · from iPhone".
    QStringList words;
    for (const PlaylistSummary& playlist : twins.playlists)
        words << originWord(playlist.origin);
    return {qs(twins.id()), qs(twins.name), plain(int64_t(twins.playlists.size())),
            (twins.sameSongs ? QStringLiteral("Copies \u00B7 ") : QString()) + words.join(dot)};
}

QString PlaylistTwinsTab::caption(const PlaylistTwins& twins)
{
    // Needs no singular form, since a set holds two or more playlists.
    return plain(int64_t(twins.playlists.size())) + (twins.sameSongs ? QStringLiteral(" copies: one name, the same songs in the same order") : QStringLiteral(" playlists with one name, different songs"));
}

QString PlaylistTwinsTab::line(const PlaylistSummary& playlist)
{
    // Anything finer than a millisecond is cut off, and the QDateTime is in local time, so the
    // date and time shown are those of the user's time zone.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(playlist.modified.time_since_epoch()).count());
    const QLocale locale;
    // The order of month, day and year is fixed by the pattern, while the month's name and the
    // form of the time follow the default locale.
    const QString date = locale.toString(modified.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") + locale.toString(modified.time(), QLocale::ShortFormat);
    return counted(playlist.trackCount, QStringLiteral("song")) + dot + originWord(playlist.origin) + dot + QStringLiteral("changed ") + date;
}

void PlaylistTwinsTab::setFound(const CleanupFound& found)
{
    twins_ = found.playlists;
    std::vector<FoundRow::Content> rows;
    for (const PlaylistTwins& twins : twins_)
        rows.push_back(row(twins));
    showRows(headline(twins_.size()), std::move(rows));
}

QWidget* PlaylistTwinsTab::makeDetail(const QString& id)
{
    // Points into twins_ and is valid just until setFound replaces that list, hence the copy taken
    // below once a match is found.
    const PlaylistTwins* shown = nullptr;
    for (const PlaylistTwins& twins : twins_) {
        if (qs(twins.id()) == id) {
            shown = &twins;
            break;
        }
    }
    if (!shown)
        return nullptr;
    const PlaylistTwins twins = *shown;
    auto* pane = new QWidget(this);
    auto* column = Look::detailColumn(pane);
    // The column's own parent widget is asked for, rather than assuming it is the pane, so that
    // the children belong to the widget the column lays out.
    QWidget* content = column->parentWidget();
    column->addWidget(new DetailHeading(caption(twins), qs(twins.name), std::nullopt, content));

    auto* box = new QFrame(content);
    box->setObjectName(QStringLiteral("playlists"));
    // The selector names this one frame. QLabel derives from QFrame, so a plain QFrame rule would
    // also give each label inside the box the background and the rounded corners.
    box->setStyleSheet(QStringLiteral("QFrame#playlists { border-radius: 10px; background: rgba(128, 128, 128, 8); }"));
    box->setMaximumWidth(620);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(14, 14, 14, 14);
    lines->setSpacing(8);
    for (const PlaylistSummary& playlist : twins.playlists) {
        auto* row = new QHBoxLayout;
        auto* name = Look::label(qs(playlist.name), 13, QFont::DemiBold, false, box);
        name->setWordWrap(false);
        // The name has stretch 0 and the detail stretch 1, so spare width goes to the detail.
        // Aligning both to the top keeps them level when one is taller than the other.
        row->addWidget(name, 0, Qt::AlignTop);
        auto* detail = Look::label(line(playlist), 13, QFont::Normal, true, box);
        detail->setObjectName(QStringLiteral("playlistLine"));
        detail->setMinimumWidth(160);
        row->addWidget(detail, 1, Qt::AlignTop);
        lines->addLayout(row);
    }
    column->addWidget(box);
    auto* explanation = Look::label(
        twins.sameSongs ? QStringLiteral("Keeping one removes the others; the one changed most recently stays.")
                        : QStringLiteral("Merging keeps the order of the one changed most recently and adds the others' "
                                         "extra songs after it. The others are removed."),
        12, QFont::Normal, true, content);
    explanation->setMaximumWidth(720);
    column->addWidget(explanation);

    // Both wordings of the last button lead to the same mergePlaylists call; sameSongs changes the
    // text here and travels along inside the copied set. The key and the set are captured by
    // value, so the buttons act on the playlists this pane displays even if a later load has
    // replaced twins_ meanwhile.
    addButtonRow(
        column, QStringLiteral("Keep Them Separate"),
        [this, key = twins.id()] { uses_.cleanup.dismiss(QStringLiteral("playlist"), {key}); }, [this] { skip(); },
        twins.sameSongs ? QStringLiteral("Keep One") : QStringLiteral("Merge Playlists"),
        [this, twins] { uses_.cleanup.mergePlaylists(twins); });
    return pane;
}

}
