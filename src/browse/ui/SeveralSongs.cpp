#include "browse/ui/SeveralSongs.h"

#include "app/LibraryModel.h"
#include "browse/InfoText.h"
#include "browse/ui/FavoriteButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia {

SeveralSongs::SeveralSongs(LibraryModel* model, std::vector<MacTrack> tracks,
                           std::optional<std::vector<DeletedTrack>> deleted, QWidget* parent)
    : InspectorPage(parent), model_(model), tracks_(std::move(tracks)), deleted_(std::move(deleted))
{
    connect(model_, &LibraryModel::tagWritingChanged, this, &SeveralSongs::refreshWriteTags);
    rebuild();
}

void SeveralSongs::setSongs(std::vector<MacTrack> tracks, std::optional<std::vector<DeletedTrack>> deleted)
{
    if (tracks == tracks_ && deleted == deleted_)
        return;
    tracks_ = std::move(tracks);
    deleted_ = std::move(deleted);
    rebuild();
}

std::vector<QLabel*> SeveralSongs::listedTitles() const
{
    std::vector<QLabel*> titles;
    if (auto* selected = section(QStringLiteral("Selected"))) {
        for (auto* label : selected->findChildren<QLabel*>(QStringLiteral("songTitle")))
            titles.push_back(label);
    }
    return titles;
}

void SeveralSongs::rebuild()
{
    refill([this] {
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
            favorite_ = new FavoriteButton(model_, tracks_, 17, heading.row);
            heading.layout->addWidget(favorite_, 0, Qt::AlignTop);
        }

        if (!deleted_) {
            // Editing the songs' tags is the tag editor's work; without it "Edit" stays disabled.
            auto* tags = new InfoSection(QStringLiteral("Tags"),
                                         InfoSection::Action{QStringLiteral("Edit"), {}, model_->canWriteTags(), {}}, column_);
            writeTags_ = new QPushButton(QStringLiteral("Write Tags into Files\u2026"), tags);
            writeTags_->setObjectName(QStringLiteral("writeTags"));
            writeTags_->setFont(InspectorStyle::font(11));
            writeTags_->setToolTip(QStringLiteral("Writes Folvia's names into these songs' files \u2014 Folvia's copies only"));
            tags->body()->addWidget(writeTags_, 0, Qt::AlignLeft);
            refreshWriteTags();
            columnLayout_->addWidget(tags);
        }

        auto* selected = new InfoSection(QStringLiteral("Selected"), std::nullopt, column_);
        selected->body()->setSpacing(6);
        const size_t listed = std::min(tracks_.size(), InfoText::listedSongs);
        for (size_t i = 0; i < listed; ++i) {
            const MacTrack& track = tracks_[i];
            auto* row = new QWidget(selected);
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(0);
            auto* title = InspectorStyle::label(QString::fromStdString(track.title), InspectorStyle::font(13), primary, row);
            title->setObjectName(QStringLiteral("songTitle"));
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
    setFooter(new InspectorFooter(model_, tracks_, deleted_, true, this));
}

void SeveralSongs::refreshWriteTags()
{
    // Writing the library's names into song files is the tag writer's work; without it the
    // button stays disabled, as it does while a write runs.
    if (writeTags_)
        writeTags_->setEnabled(model_->canWriteTags() && !model_->tagWriting());
}

}
