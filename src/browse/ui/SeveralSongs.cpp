/*
 * Builds the info column for a group of songs from the records it is given and builds it anew when
 * they change. setSongs() drops calls that bring nothing new, decides whether an open tag editor
 * survives, then calls rebuild(), which refills the column and replaces the footer. Whether
 * deleted_ holds a value picks between two forms: deleted songs get neither the favorite button
 * nor the Tags section. The state of the write button is kept apart in refreshWriteTags(), so a
 * running write doesn't cause a rebuild.
 */
#include "browse/ui/SeveralSongs.h"

#include "app/library/LibraryController.h"
#include "app/tagedit/TagEditController.h"
#include "browse/InfoText.h"
#include "browse/ui/FavoriteButton.h"
#include "store/SelectionRefresh.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia {

SeveralSongs::SeveralSongs(const BrowseViewUses& uses, std::vector<Track> tracks,
                           std::optional<std::vector<DeletedTrack>> deleted, QWidget* parent)
    : InspectorPage(parent), uses_(uses), tracks_(std::move(tracks)), deleted_(std::move(deleted))
{
    connect(&uses_.tagEdit, &TagEditController::tagWritingChanged, this, &SeveralSongs::refreshWriteTags);
    rebuild();
}

void SeveralSongs::setSongs(std::vector<Track> tracks, std::optional<std::vector<DeletedTrack>> deleted)
{
    if (tracks == tracks_ && deleted == deleted_)
        return;
    // Other songs close an open editor; fresher records of the same songs keep it.
    if (SelectionRefresh::ids(tracks) != SelectionRefresh::ids(tracks_) || deleted.has_value() != deleted_.has_value())
        closeTagEditor();
    tracks_ = std::move(tracks);
    deleted_ = std::move(deleted);
    rebuild();
}

std::vector<QLabel*> SeveralSongs::listedTitles() const
{
    std::vector<QLabel*> titles;
    // Reads the titles back from the built widgets, so the section name and object name must match
    // the ones set in rebuild(). Without that section the result is empty.
    if (auto* selected = section(QStringLiteral("Selected"))) {
        for (auto* label : selected->findChildren<QLabel*>(QStringLiteral("songTitle")))
            titles.push_back(label);
    }
    return titles;
}

void SeveralSongs::rebuild()
{
    refill([this] {
        // These widgets are each made only under a condition, so the pointers are cleared first.
        // Otherwise one left out this time would still point to the widget of an earlier build.
        favorite_ = nullptr;
        writeTags_ = nullptr;
        more_ = nullptr;
        const QColor primary = palette().color(QPalette::WindowText);

        const Heading heading = addHeading();
        count_ = InspectorStyle::label(InfoText::countLine(tracks_.size()), InspectorStyle::font(17, QFont::Bold), primary,
                                       heading.row);
        count_->setObjectName(QStringLiteral("count"));
        heading.lines->addWidget(count_);
        summary_ = InspectorStyle::label(InfoText::summary(tracks_), InspectorStyle::font(13), InspectorStyle::secondary(),
                                         heading.row);
        summary_->setObjectName(QStringLiteral("summary"));
        heading.lines->addWidget(summary_);
        if (!deleted_) {
            favorite_ = new FavoriteButton(uses_, tracks_, 17, heading.row);
            heading.layout->addWidget(favorite_, 0, Qt::AlignTop);
        }

        if (!deleted_) {
            // The callback rebuilds the page, which lets placeTagEditor() decide again whether the
            // section holds the editor or the button.
            auto* tags = new InfoSection(QStringLiteral("Tags"), editAction(uses_, tracks_, [this] { rebuild(); }), column_);
            if (!placeTagEditor(tags)) {
                writeTags_ = new QPushButton(QStringLiteral("Write Tags into Files\u2026"), tags);
                writeTags_->setObjectName(QStringLiteral("writeTags"));
                writeTags_->setFont(InspectorStyle::font(11));
                writeTags_->setToolTip(QStringLiteral("Writes Folvia's names into these songs' files \u2014 Folvia's copies only"));
                connect(writeTags_, &QPushButton::clicked, this, [this] { uses_.tagEdit.writeTags(tracks_); });
                tags->body()->addWidget(writeTags_, 0, Qt::AlignLeft);
                // The signal reports only later changes, so a new button needs its state set here.
                refreshWriteTags();
            }
            columnLayout_->addWidget(tags);
        }

        auto* selected = new InfoSection(QStringLiteral("Selected"), std::nullopt, column_);
        selected->body()->setSpacing(6);
        // With a limit of 40, 55 songs give 40 rows and 3 songs give 3; the minimum also keeps the
        // index inside tracks_.
        const size_t listed = std::min(tracks_.size(), InfoText::listedSongs);
        for (size_t i = 0; i < listed; ++i) {
            const Track& track = tracks_[i];
            auto* row = new QWidget(selected);
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(0);
            auto* title = InspectorStyle::label(QString::fromStdString(track.title), InspectorStyle::font(13), primary, row);
            title->setObjectName(QStringLiteral("songTitle"));
            // The id goes with the label because two songs can share a title.
            title->setProperty("trackID", qlonglong(track.id));
            rowLayout->addWidget(title);
            rowLayout->addWidget(InspectorStyle::label(InfoText::detailLine(track), InspectorStyle::font(11),
                                                       InspectorStyle::secondary(), row));
            selected->body()->addWidget(row);
        }
        if (auto more = InfoText::moreLine(tracks_.size())) {
            more_ = InspectorStyle::label(*more, InspectorStyle::font(13), InspectorStyle::secondary(), selected);
            more_->setObjectName(QStringLiteral("more"));
            selected->body()->addWidget(more_);
        }
        columnLayout_->addWidget(selected);
        columnLayout_->addStretch(1);
    });
    // The footer isn't part of the refilled column, so it is made again here for the current
    // songs.
    setFooter(new InspectorFooter(uses_, tracks_, deleted_, true, this));
}

// Does nothing without a button: the signal can also arrive while deleted songs are shown or the
// editor stands in the button's place.
void SeveralSongs::refreshWriteTags()
{
    // Disabled while a check or write runs, wherever it was started.
    if (writeTags_)
        writeTags_->setEnabled(uses_.library.canWriteTags() && !uses_.tagEdit.tagWriting());
}

}
