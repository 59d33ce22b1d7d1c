/*
 * Lets the user choose the one album artist for a split album and sends the decision to the
 * cleanup controller. The choice lives in two members: albumArtist_ for a listed name and
 * usingCustom_ for the typed one. Each click or edit changes them where needed and then calls
 * refresh(), which brings the marks and the join button in line. The join action reads chosen()
 * when it is pressed, so it works with the state of that moment.
 */
#include "cleanup/ui/SplitAlbumDetail.h"

#include "app/cleanup/CleanupController.h"
#include "cleanup/ui/FoundList.h"
#include "widgets/Look.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia {

namespace {

// Both the value offered for filing and the mark by which the constructor knows which choice gets
// the longer label.
const std::string various = "Various Artists";

QString qs(const std::string& text) { return QString::fromStdString(text); }

}

// With artists North and South and the suggestion South, the result is South, North, Various
// Artists. A suggestion that isn't among the names leaves the order as it was.
std::vector<std::string> SplitAlbumDetail::choicesOf(const SplitAlbum& split)
{
    std::vector<std::string> names;
    for (const SplitAlbum::Artist& artist : split.artists)
        names.push_back(artist.name);
    names.push_back(various);
    auto at = std::find(names.begin(), names.end(), split.suggested);
    if (at != names.end()) {
        // Copied first, because erase() destroys the element that the iterator points to.
        const std::string suggested = *at;
        names.erase(at);
        names.insert(names.begin(), suggested);
    }
    return names;
}

// The members are initialized in the order the header declares them: split_ takes over the
// argument, and choiceNames_ and albumArtist_ then read split_. Moving split_ below them in the
// header would have them read it before it exists. The body must use split_ too, since the
// argument has been moved from.
SplitAlbumDetail::SplitAlbumDetail(const CleanupViewUses& uses, SplitAlbum split, std::function<void()> skip, QWidget* parent)
    : QWidget(parent), uses_(uses), split_(std::move(split)), choiceNames_(choicesOf(split_)), albumArtist_(qs(split_.suggested))
{
    auto* column = Look::detailColumn(this);
    QWidget* content = column->parentWidget();

    heading_ = new DetailHeading(QStringLiteral("One album filed under ") + plain(int64_t(split_.artists.size())) + QStringLiteral(" artists"),
                                 qs(split_.album), std::nullopt, content);
    column->addWidget(heading_);

    auto* box = new QFrame(content);
    box->setObjectName(QStringLiteral("artists"));
    box->setStyleSheet(QStringLiteral("QFrame#artists { border-radius: 10px; background: rgba(128, 128, 128, 8); }"));
    box->setMaximumWidth(520);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(14, 14, 14, 14);
    lines->setSpacing(4);
    for (const SplitAlbum::Artist& artist : split_.artists) {
        auto* line = new QHBoxLayout;
        line->addWidget(Look::label(qs(artist.name), 13, QFont::Normal, false, box), 1);
        const QString songs = counted(artist.trackCount, QStringLiteral("song"));
        auto* count = Look::label(songs, 13, QFont::Normal, true, box);
        count->setWordWrap(false);
        line->addWidget(count);
        lines->addLayout(line);
        artistLines_ << qs(artist.name) + QStringLiteral(": ") + songs;
    }
    column->addWidget(box);

    column->addWidget(Look::label(QStringLiteral("File it under"), 12, QFont::DemiBold, false, content));
    auto* choices = new QVBoxLayout;
    choices->setSpacing(8);
    for (const std::string& name : choiceNames_) {
        // Only the label is lengthened; the handler below stores the bare name, which is what gets
        // filed.
        const QString text = name == various ? QStringLiteral("Various Artists \u2014 a compilation") : qs(name);
        auto* choice = new Choice(Look::label(text, 13, QFont::Normal, false, nullptr), content);
        const QString value = qs(name);
        connect(choice, &QAbstractButton::clicked, this, [this, value] {
            albumArtist_ = value;
            usingCustom_ = false;
            refresh();
        });
        choices_.push_back(choice);
        choices->addWidget(choice);
    }
    typed_ = new TypedChoice(QStringLiteral("Or type an album artist\u2026"), content);
    connect(typed_, &TypedChoice::picked, this, [this] {
        usingCustom_ = true;
        refresh();
    });
    // Typing alone can empty or fill the field, so the join button has to be checked again on each
    // edit.
    connect(typed_, &TypedChoice::edited, this, &SplitAlbumDetail::refresh);
    choices->addWidget(typed_);
    column->addLayout(choices);

    saveRules_ = new QCheckBox(QStringLiteral("Apply this to future imports"), content);
    saveRules_->setChecked(true);
    column->addWidget(saveRules_);
    auto* explanation = Look::label(QStringLiteral("Each song keeps its own artist; the album artist is what files them "
                                                   "together. Folvia writes it into its own copies only."),
                                    12, QFont::Normal, true, content);
    explanation->setMaximumWidth(720);
    column->addWidget(explanation);

    // The skip callback is moved into the row here, so it can't be used further down.
    join_ = addButtonRow(
        column, QStringLiteral("Leave Them Separate"), [this] { uses_.cleanup.dismiss(QStringLiteral("split"), {split_.id()}); },
        std::move(skip), QStringLiteral("Make One Album"), [this] {
            // Asks again for a name, so that an empty one never reaches join() even if the
            // button's state lags behind.
            const QString choice = chosen();
            if (!choice.isEmpty())
                uses_.cleanup.join(split_, choice.toStdString(), saveRules_->isChecked()); });
    // Comes last because it uses typed_ and join_, which have no value before the lines above set
    // them.
    refresh();
}

// Leaving the typed choice for a listed one doesn't clear the text; it is merely not asked for.
QString SplitAlbumDetail::chosen() const { return usingCustom_ ? typed_->text() : albumArtist_; }

Choice* SplitAlbumDetail::customChoice() const { return typed_->choice(); }

QLineEdit* SplitAlbumDetail::customField() const { return typed_->field(); }

QStringList SplitAlbumDetail::artistLines() const { return artistLines_; }

// Derives every mark from usingCustom_ and albumArtist_, so a listed name is never marked together
// with the typed one. choices_ and choiceNames_ run in parallel: entry i of one belongs to entry i
// of the other.
void SplitAlbumDetail::refresh()
{
    for (size_t i = 0; i < choices_.size(); ++i)
        choices_[i]->setSelected(!usingCustom_ && albumArtist_ == qs(choiceNames_[i]));
    typed_->choice()->setSelected(usingCustom_);
    join_->setEnabled(!chosen().isEmpty());
}

}
