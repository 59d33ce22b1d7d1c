/*
 * Shows one song in a column drawn at once from its record and redrawn when slower answers bring
 * something new. reload() draws the column and footer, then starts two independent reads:
 * loadDetails() through a task and checkArt() through the artwork cache. Each read notes a key for
 * what it asked, and an answer whose key is no longer current is dropped. A second pair of keys
 * marks the answers already in place, and loaded() compares the two pairs. Notices about the
 * library, plays or art start the same reads again.
 */
#include "browse/ui/SongInfo.h"

#include "app/Covers.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/art/ArtController.h"
#include "art/ArtworkCache.h"
#include "browse/InfoText.h"
#include "browse/ui/FavoriteButton.h"
#include "browse/ui/InfoPaneViews.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/LibraryStore.h"
#include "widgets/ArtworkView.h"
#include "widgets/FileReveal.h"
#include "widgets/PageRegistry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace folvia {

namespace {

// The song's names at the top: selectable, wrapped rather than cut.
QLabel* nameLine(const QString& text, const QFont& font, QColor color, QWidget* parent)
{
    auto* line = InspectorStyle::label(text, font, color, parent);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

}

SongInfo::SongInfo(const BrowseViewUses& uses, Track track, std::optional<DeletedTrack> deleted, QWidget* parent)
    : InspectorPage(parent), uses_(uses), track_(std::move(track)), deleted_(std::move(deleted))
{
    // Notices go to the readers and not to reload(), so the column and any open editor aren't
    // redrawn just because a version number moved.
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &SongInfo::loadDetails);
    connect(&uses_.notices, &NoticeBoard::playsVersionChanged, this, &SongInfo::loadDetails);
    connect(&uses_.art, &ArtController::artVersionChanged, this, &SongInfo::checkArt);
    reload();
}

void SongInfo::setSong(Track track, std::optional<DeletedTrack> deleted)
{
    if (track == track_ && deleted == deleted_)
        return;
    // Another song closes an open editor; a fresher record of the same song keeps it.
    if (track.id != track_.id || deleted.has_value() != deleted_.has_value())
        closeTagEditor();
    track_ = std::move(track);
    deleted_ = std::move(deleted);
    // For a fresher record of the same song at the same versions the details key is unchanged, so
    // the column is redrawn without another read.
    reload();
}

void SongInfo::reload()
{
    // Both are drawn first with details_ and hasArt_ as they stand, so the pane isn't blank while
    // the reads run.
    rebuildColumn();
    rebuildFooter();
    loadDetails();
    checkArt();
}

void SongInfo::loadDetails()
{
    const bool isDeleted = deleted_.has_value();
    // Song 7, not deleted, at library version 3 and plays version 5 gives "7|false|3|5". A change
    // in any part asks for a new read.
    const QString key = QString::number(track_.id) + QLatin1Char('|') + (isDeleted ? QStringLiteral("true") : QStringLiteral("false"))
                        + QLatin1Char('|') + QString::number(uses_.notices.libraryVersion())
                        + QLatin1Char('|') + QString::number(uses_.notices.playsVersion());
    if (key == detailsKey_)
        return;
    // Set before the read starts: a repeated notice then finds the same key and stops, and answers
    // to earlier reads are recognised as out of date.
    detailsKey_ = key;
    auto store = uses_.library.store();
    // Without a store the answer is empty details, given at once. The key is still marked as
    // loaded, or loaded() would stay false. On this path the signal can be emitted from inside the
    // constructor, before anyone can connect to it.
    if (!store) {
        details_ = {};
        rebuildColumn();
        loadedDetailsKey_ = key;
        emit detailsLoaded();
        return;
    }
    // The reading closure works on its own copies of the store pointer, song and flag and touches
    // no member, since setSong() may replace track_ meanwhile. Members are changed only in the
    // second closure.
    tasks::run(
        this,
        [store, track = track_, isDeleted] {
            try {
                return store->details(track, isDeleted);
            } catch (const std::exception&) {
                logFailure(lcBrowse(), "Couldn't read the song's details");
                // Without its details the song still shows everything its record holds.
                return TrackDetails{};
            }
        },
        [this, key](TrackDetails details) {
            // The song or a version changed while this read ran, and a later call has already
            // taken over.
            if (key != detailsKey_)
                return;
            // Equal details leave the widgets as they are, so a notice that changes nothing for
            // this song causes no redraw.
            if (details != details_) {
                details_ = std::move(details);
                rebuildColumn();
            }
            // Reached for unchanged details and for the empty ones after a failed read too, so a
            // failure also counts as loaded.
            loadedDetailsKey_ = key;
            emit detailsLoaded();
        });
}

void SongInfo::checkArt()
{
    // Keyed by path and not by id, because the picture belongs to the file; a song that moves to
    // another path is checked again.
    const QString key = QString::fromStdString(track_.storePath) + QLatin1Char('|') + QString::number(uses_.art.artVersion());
    if (key == artKey_)
        return;
    artKey_ = key;
    // A store path that resolves to no file is asked for as an empty path, so the check still goes
    // through the cache. The size of 480 matches maxPixels of the cover in fillColumn().
    ArtworkCache::shared().image(uses_.library.music().file(track_.storePath).value_or(std::filesystem::path()), std::nullopt, 480, this,
                                 [this, key](const QImage& image) {
                                     if (key != artKey_)
                                         return;
                                     // Only the footer is built from hasArt_, so the column stays
                                     // untouched, and the footer is replaced just when the answer
                                     // flips.
                                     if (hasArt_ != !image.isNull()) {
                                         hasArt_ = !image.isNull();
                                         rebuildFooter();
                                     }
                                     checkedArtKey_ = key;
                                     emit artChecked();
                                 });
}

void SongInfo::rebuildFooter()
{
    // The footer takes lists, so the single song, and its deleted record if there is one, are
    // wrapped as lists of one.
    setFooter(new InspectorFooter(uses_, {track_},
                                  deleted_ ? std::optional(std::vector<DeletedTrack>{*deleted_}) : std::nullopt,
                                  hasArt_, this));
}

// Rebuilt in place, so the scroll position survives a fresher record or late details.
void SongInfo::rebuildColumn()
{
    refill([this] { fillColumn(); });
}

void SongInfo::fillColumn()
{
    // Deleted songs get no favorite button, so without this the pointer would keep the one from an
    // earlier fill.
    favorite_ = nullptr;
    const bool isDeleted = deleted_.has_value();
    const QColor primary = palette().color(QPalette::WindowText);

    // All options are fixed for this song except dropsArt, which stays unset for deleted songs and
    // unsuitable formats. Its closure holds a copy of the song, so a picture dropped on this cover
    // goes to the song it was built for even if track_ has changed.
    ArtworkView::Options cover;
    cover.artPath = track_.storePath;
    cover.artist = track_.groupArtist;
    cover.album = track_.album;
    cover.side = 240;
    cover.cornerRadius = 8;
    cover.ownArtOnly = true;
    // Twice the side of 240, which leaves enough pixels for a screen with a scale of two.
    cover.maxPixels = 480;
    cover.magnifier = true;
    // A dropped picture goes into the song's own file, for the formats that hold one.
    if (!deleted_ && ArtFinder::takesPictures(track_.storePath))
        cover.dropsArt = [uses = uses_, song = track_](QByteArray image) { uses.art.useArt(std::move(image), song); };
    auto* artwork = new ArtworkView(uses_.covers, cover, column_);
    artwork->setObjectName(QStringLiteral("cover"));
    columnLayout_->addWidget(artwork, 0, Qt::AlignHCenter);

    const Heading heading = addHeading();
    auto* title = nameLine(QString::fromStdString(track_.title), InspectorStyle::font(17, QFont::Bold), primary, heading.row);
    title->setObjectName(QStringLiteral("title"));
    heading.lines->addWidget(title);
    auto* artist = nameLine(InfoText::artistLine(track_), InspectorStyle::font(13), primary, heading.row);
    artist->setObjectName(QStringLiteral("artist"));
    heading.lines->addWidget(artist);
    auto* album = nameLine(InfoText::albumLine(track_), InspectorStyle::font(13), InspectorStyle::secondary(), heading.row);
    album->setObjectName(QStringLiteral("album"));
    heading.lines->addWidget(album);
    if (!isDeleted) {
        favorite_ = new FavoriteButton(uses_, {track_}, 17, heading.row);
        heading.layout->addWidget(favorite_, 0, Qt::AlignTop);
    }

    if (deleted_) {
        auto* note = InspectorStyle::label(InfoText::deletedNote(deleted_->deleted), InspectorStyle::font(11),
                                           InspectorStyle::secondary(), column_);
        note->setObjectName(QStringLiteral("deletedNote"));
        columnLayout_->addWidget(note);
    }

    // Stays empty for deleted songs, which leaves their Tags section without an edit action.
    // Otherwise the callback refills the column so that the editor and the rows can change places.
    std::optional<InfoSection::Action> edit;
    if (!isDeleted)
        edit = editAction(uses_, {track_}, [this] { rebuildColumn(); });
    auto* tags = new InfoSection(QStringLiteral("Tags"), edit, column_);
    // An editor placed here stands in for both the tag rows and the note below them.
    if (!placeTagEditor(tags)) {
        tags->addRows(InfoText::tagRows(track_));
        if (!isDeleted) {
            if (QWidget* note = uses_.songView(QStringLiteral("fileTagsNote"), {track_}, {}, tags))
                tags->body()->addWidget(note);
        }
    }
    columnLayout_->addWidget(tags);

    auto* file = new InfoSection(QStringLiteral("File"), std::nullopt, column_);
    // The last play comes from details_, so this row may change once the background read answers.
    file->addRows(InfoText::fileRows(track_, uses_.library.music().root, details_.lastPlayed));
    columnLayout_->addWidget(file);

    // This section and the playlists one appear only when the read found something, so the column
    // can grow after it is first shown.
    if (!details_.sources.empty()) {
        auto* sources = new InfoSection(InfoText::sourcesTitle(details_.sources.size()), std::nullopt, column_);
        sources->addRows(InfoText::sourceRows(details_.sources));
        columnLayout_->addWidget(sources);
    }

    if (!details_.playlists.empty()) {
        auto* playlists = new InfoSection(InfoText::playlistsTitle(isDeleted), std::nullopt, column_);
        auto* text = InspectorStyle::label(InfoText::playlistsText(details_.playlists), InspectorStyle::font(12), primary, playlists);
        text->setObjectName(QStringLiteral("playlists"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        playlists->body()->addWidget(text);
        columnLayout_->addWidget(playlists);
    }

    auto* identity = new InfoSection(QStringLiteral("Identity"), std::nullopt, column_);
    identity->addRows(InfoText::identityRows(track_));
    columnLayout_->addWidget(identity);

    showInFinder_ = new QPushButton(QStringLiteral("Show in File Manager"), column_);
    showInFinder_->setObjectName(QStringLiteral("showInFinder"));
    showInFinder_->setFont(InspectorStyle::font(11));
    connect(showInFinder_, &QPushButton::clicked, this, &SongInfo::revealFile);
    columnLayout_->addWidget(showInFinder_, 0, Qt::AlignLeft);
    // Takes up the spare height, so the sections stay together at the top of a tall pane.
    columnLayout_->addStretch(1);
}

// The path is resolved at the click, not when the button is made; if it resolves to nothing, the
// click has no effect.
void SongInfo::revealFile()
{
    if (auto file = uses_.library.music().file(track_.storePath))
        revealFiles({*file});
}

}
