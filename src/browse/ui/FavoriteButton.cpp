/*
 * Keeps a heart in step with the favorite state of its songs. A press asks the library controller
 * for the opposite mark and leaves the icon alone; the controller's favoritesChanged signal then
 * leads to a refresh, as does a new song list.
 */
#include "browse/ui/FavoriteButton.h"

#include "app/library/LibraryController.h"
#include "widgets/Symbols.h"

namespace folvia {

FavoriteButton::FavoriteButton(const BrowseViewUses& uses, std::vector<Track> tracks, double size, QWidget* parent)
    : QToolButton(parent), uses_(uses), tracks_(std::move(tracks)), size_(size)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The icon side is a quarter larger than the given size, rounded to whole pixels: 16 gives 20,
    // 13 gives 16.
    const int side = int(std::lround(size_ * 1.25));
    setIconSize(QSize(side, side));
    connect(this, &QToolButton::clicked, &uses_.library, [this] {
        if (!tracks_.empty())
            uses_.library.setFavorite(tracks_, !favorite_);
    });
    connect(&uses_.library, &LibraryController::favoritesChanged, this, &FavoriteButton::refresh);
    refresh();
}

void FavoriteButton::setTracks(std::vector<Track> tracks)
{
    tracks_ = std::move(tracks);
    refresh();
}

void FavoriteButton::refresh()
{
    favorite_ = uses_.library.isFavorite(tracks_);
    const QColor color = favorite_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    setIcon(Symbols::icon(favorite_ ? QStringLiteral("heart.fill") : QStringLiteral("heart"), color));
    const QString text = favorite_ ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites");
    setToolTip(text);
    setAccessibleName(text);
    // Without songs there is nothing to mark, so the button is disabled.
    setEnabled(!tracks_.empty());
}

}
