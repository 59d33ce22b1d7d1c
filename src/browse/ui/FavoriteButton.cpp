#include "browse/ui/FavoriteButton.h"

#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "widgets/Symbols.h"

namespace folvia {

FavoriteButton::FavoriteButton(LibraryModel* model, std::vector<Track> tracks, double size, QWidget* parent)
    : QToolButton(parent), model_(model), tracks_(std::move(tracks)), size_(size)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    const int side = int(std::lround(size_ * 1.25));
    setIconSize(QSize(side, side));
    connect(this, &QToolButton::clicked, model_, [this] {
        if (!tracks_.empty())
            model_->libraryController().setFavorite(tracks_, !favorite_);
    });
    connect(&model_->libraryController(), &LibraryController::favoritesChanged, this, &FavoriteButton::refresh);
    refresh();
}

void FavoriteButton::setTracks(std::vector<Track> tracks)
{
    tracks_ = std::move(tracks);
    refresh();
}

void FavoriteButton::refresh()
{
    favorite_ = model_->libraryController().isFavorite(tracks_);
    const QColor color = favorite_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    setIcon(Symbols::icon(favorite_ ? QStringLiteral("heart.fill") : QStringLiteral("heart"), color));
    const QString text = favorite_ ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites");
    setToolTip(text);
    setAccessibleName(text);
    setEnabled(!tracks_.empty());
}

}
