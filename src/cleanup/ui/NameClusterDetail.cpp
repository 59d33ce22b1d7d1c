/*
 * Shows one cluster of similar names and lets the user settle on a single spelling for it. The
 * constructor builds a grid with one row per spelling, a field for typing another, the options and
 * the buttons. Clicking a row sets keep_ and picking the typed field sets usingCustom_; chosen()
 * turns those two into the current name. Each such change ends in refresh(), which brings the
 * heading, selection marks, explanation and merge button in line with it. Merging and dismissing
 * are handed to the cleanup controller.
 */
#include "cleanup/ui/NameClusterDetail.h"

#include "app/cleanup/CleanupController.h"
#include "cleanup/NameMatching.h"
#include "cleanup/ui/FoundList.h"
#include "widgets/Look.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Brings a name to Unicode form NFC, so that an accented letter stored as one code point and the
// same letter stored as a base plus a combining accent compare equal. Without this, two names that
// look identical would count as different spellings.
std::string composed(const std::string& text)
{
    return qs(text).normalized(QString::NormalizationForm_C).toStdString();
}

// The grid has no vertical spacing of its own, so the 7 pixel margins above and below the text are
// what keep it off the dividers.
QLabel* cell(const QString& text, int pixels, QFont::Weight weight, bool secondary, QWidget* parent)
{
    auto* label = Look::label(text, pixels, weight, secondary, parent);
    label->setContentsMargins(0, 7, 0, 7);
    return label;
}

}

NameClusterDetail::NameClusterDetail(const CleanupViewUses& uses, NameCluster cluster, Kind kind, std::function<void()> skip,
                                     QWidget* parent)
    : QWidget(parent), uses_(uses), cluster_(std::move(cluster)), kind_(kind)
{
    // The front spelling is the initial choice. An empty cluster leaves the choice empty, which
    // keeps the merge button disabled.
    keep_ = cluster_.spellings.empty() ? QString() : qs(cluster_.spellings.front().name);
    const bool artists = kind_ == Kind::artist;

    auto* column = Look::detailColumn(this);
    QWidget* content = column->parentWidget();

    heading_ = new DetailHeading(QString(), QString(), std::nullopt, content);
    column->addWidget(heading_);

    auto* box = new QFrame(content);
    box->setObjectName(QStringLiteral("spellings"));
    box->setStyleSheet(QStringLiteral("QFrame#spellings { border: 1px solid palette(mid); border-radius: 10px; "
                                      "background: rgba(128, 128, 128, 8); }"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 0, 14, 0);
    boxColumn->setSpacing(0);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(0);
    int col = 0;
    // Column 0 holds the choice buttons and has no title, so the headers start at column 1.
    grid->setColumnMinimumWidth(col++, 18);
    QStringList headers{QStringLiteral("Spelling"), QStringLiteral("Songs")};
    if (artists)
        headers << QStringLiteral("Albums");
    headers << QStringLiteral("Why it matched");
    for (const QString& title : headers) {
        auto* label = cell(title, 11, QFont::DemiBold, true, box);
        grid->addWidget(label, 0, col, title == QStringLiteral("Songs") ? Qt::AlignRight : Qt::AlignLeft);
        ++col;
    }
    // Includes the untitled choice column: 5 for artists, 4 for albums, which have no Albums
    // column. Dividers span this many columns.
    const int columns = col;
    int row = 1;
    // Takes a grid row of its own and moves row on. With the header in row 0, the first divider is
    // in row 1, the first spelling in row 2, the next divider in row 3 and the second spelling in
    // row 4.
    auto divider = [&] {
        grid->addWidget(Look::divider(box, Qt::Horizontal), row++, 0, 1, columns);
    };
    divider();
    const std::string first = cluster_.spellings.empty() ? std::string() : cluster_.spellings.front().name;
    for (const NameCluster::Spelling& spelling : cluster_.spellings) {
        auto* choice = new Choice(nullptr, box);
        const QString name = qs(spelling.name);
        // The name is captured by value because the click comes long after the loop variable is
        // gone. Clearing usingCustom_ makes a listed spelling take over from a typed one.
        connect(choice, &QAbstractButton::clicked, this, [this, name] {
            keep_ = name;
            usingCustom_ = false;
            refresh();
        });
        choices_.push_back(choice);
        int c = 0;
        grid->addWidget(choice, row, c++, Qt::AlignVCenter);
        auto* nameLabel = cell(name, 13, QFont::Normal, false, box);
        nameLabel->setMinimumWidth(120);
        names_.push_back(nameLabel);
        grid->addWidget(nameLabel, row, c++);
        auto* count = cell(grouped(spelling.trackCount), 13, QFont::Normal, false, box);
        count->setWordWrap(false);
        grid->addWidget(count, row, c++, Qt::AlignRight | Qt::AlignTop);
        if (artists) {
            QStringList albums;
            for (const std::string& album : spelling.albums)
                albums << qs(album);
            auto* albumsLabel = cell(albums.join(QStringLiteral(" \u00B7 ")), 12, QFont::Normal, true, box);
            albumsLabel->setMinimumWidth(140);
            grid->addWidget(albumsLabel, row, c++);
        }
        // "most used" goes to the front spelling by its position, with no counts compared, so it
        // relies on the cluster being ordered that way. The other rows give their reason relative
        // to that front spelling, whichever one is chosen.
        const QString why = spelling.name == first ? QStringLiteral("most used")
                                                   : qs(NameMatching::reason(spelling.name, first));
        auto* reason = cell(why, 11, QFont::Normal, true, box);
        reasons_.push_back(reason);
        grid->addWidget(reason, row, c++);
        ++row;
        divider();
    }
    grid->setColumnStretch(1, 1);
    boxColumn->addLayout(grid);
    typed_ = new TypedChoice(QStringLiteral("Or type another spelling\u2026"), box);
    typed_->setContentsMargins(0, 8, 0, 8);
    // Only picked switches the choice to the typed name. The edited signal just refreshes, so that
    // the heading, count and merge button follow the text while it is in use.
    connect(typed_, &TypedChoice::picked, this, [this] {
        usingCustom_ = true;
        refresh();
    });
    connect(typed_, &TypedChoice::edited, this, &NameClusterDetail::refresh);
    boxColumn->addWidget(typed_);
    column->addWidget(box);

    auto* options = new QVBoxLayout;
    options->setSpacing(6);
    // For albums the box is never made and albumArtistToo_ stays null, so it may be read only when
    // the kind is artist.
    if (artists) {
        albumArtistToo_ = new QCheckBox(QStringLiteral("Fix Album Artist too"), content);
        albumArtistToo_->setChecked(true);
        options->addWidget(albumArtistToo_);
    }
    saveRules_ = new QCheckBox(QStringLiteral("Apply this to future imports"), content);
    saveRules_->setChecked(true);
    options->addWidget(saveRules_);
    column->addLayout(options);

    explanation_ = new QLabel(content);
    explanation_->setObjectName(QStringLiteral("explanation"));
    explanation_->setWordWrap(true);
    explanation_->setTextFormat(Qt::RichText);
    explanation_->setMaximumWidth(720);
    explanation_->setFont(Look::font(font(), 12));
    column->addWidget(explanation_);

    merge_ = addButtonRow(
        column, artists ? QStringLiteral("Not the Same Artist") : QStringLiteral("Not the Same Album"), [this] { dismiss(); },
        std::move(skip), QStringLiteral("Merge ") + plain(int64_t(cluster_.spellings.size())) + QStringLiteral(" Spellings"),
        [this] { merge(); });
    // Has to come last: refresh() uses the heading, choice buttons, labels, explanation and merge
    // button made above.
    refresh();
}

QString NameClusterDetail::chosen() const { return usingCustom_ ? typed_->text() : keep_; }

Choice* NameClusterDetail::customChoice() const { return typed_->choice(); }

QLineEdit* NameClusterDetail::customField() const { return typed_->field(); }

// Finds a button by its visible text, so the texts asked for in the header must stay the same as
// those given to the button row in the constructor. Gives null when none matches.
QPushButton* NameClusterDetail::button(const QString& text) const
{
    for (QPushButton* candidate : findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// With spellings of 40, 3 and 2 songs, choosing the first gives 5, and typing a name that matches
// none gives 45. Spellings that differ from the choice only in Unicode form add nothing. An empty
// choice can still give a count above zero, so callers test for it separately.
int64_t NameClusterDetail::changing() const
{
    const std::string choice = composed(chosen().toStdString());
    int64_t songs = 0;
    for (const NameCluster::Spelling& spelling : cluster_.spellings) {
        if (composed(spelling.name) != choice)
            songs += spelling.trackCount;
    }
    return songs;
}

QString NameClusterDetail::reasonText(int index) const
{
    return index >= 0 && size_t(index) < reasons_.size() ? reasons_[size_t(index)]->text() : QString();
}

void NameClusterDetail::refresh()
{
    const QString choice = chosen();
    const QString first = cluster_.spellings.empty() ? QString() : qs(cluster_.spellings.front().name);
    heading_->set(plain(int64_t(cluster_.spellings.size())) + QStringLiteral(" spellings that look like one ") + (kind_ == Kind::artist ? QStringLiteral("artist") : QStringLiteral("album")),
                  choice.isEmpty() ? first : choice,
                  cluster_.artist ? std::optional<QString>(qs(*cluster_.artist)) : std::nullopt);
    // choices_, names_ and the cluster's spellings share one index, as the constructor adds to
    // both lists once per spelling.
    for (size_t i = 0; i < choices_.size(); ++i) {
        const bool selected = !usingCustom_ && keep_ == qs(cluster_.spellings[i].name);
        choices_[i]->setSelected(selected);
        QFont f = names_[i]->font();
        f.setBold(selected);
        names_[i]->setFont(f);
    }
    typed_->choice()->setSelected(usingCustom_);
    const int64_t songs = changing();
    // The label shows rich text, so the name is escaped; otherwise an ampersand or angle bracket
    // in it would be read as markup. Only the bold tags are left as real markup.
    explanation_->setText((grouped(songs) + QStringLiteral(" song") + (songs == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" will read ")).toHtmlEscaped() + QStringLiteral("<b>") + choice.toHtmlEscaped() + QStringLiteral("</b>") + QStringLiteral(". Folvia rewrites the tags in its own copies and files them to match; your "
                                                                                                                                                                                                                                                                 "original files are never touched.")
                                                                                                                                                                                                                                                      .toHtmlEscaped());
    merge_->setEnabled(!choice.isEmpty() && songs != 0);
}

void NameClusterDetail::merge()
{
    const QString choice = chosen();
    // Repeats the merge button's condition, since merge() is public and can be called without the
    // button.
    if (choice.isEmpty() || changing() == 0)
        return;
    if (kind_ == Kind::album)
        uses_.cleanup.mergeAlbums(cluster_, choice.toStdString(), saveRules_->isChecked());
    else
        uses_.cleanup.mergeArtists(cluster_, choice.toStdString(), albumArtistToo_->isChecked(), saveRules_->isChecked());
}

// Pairs each spelling with those after it, so three spellings A, B and C give keys for AB, AC and
// BC, and fewer than two give none. Names are composed first, so a key doesn't depend on the
// Unicode form they were stored in. Album keys also start with the artist, which keeps the same
// two titles under another artist apart.
std::vector<std::string> NameClusterDetail::dismissKeys(const NameCluster& cluster, Kind kind)
{
    std::vector<std::string> keys;
    const auto& spellings = cluster.spellings;
    for (size_t i = 0; i < spellings.size(); ++i) {
        for (size_t j = i + 1; j < spellings.size(); ++j) {
            std::string key = NameMatching::pairKey(composed(spellings[i].name), composed(spellings[j].name));
            if (kind == Kind::album)
                key = cluster.artist.value_or("") + "\x1E" + key;
            keys.push_back(std::move(key));
        }
    }
    return keys;
}

void NameClusterDetail::dismiss()
{
    uses_.cleanup.dismiss(kind_ == Kind::artist ? QStringLiteral("artist") : QStringLiteral("album"), dismissKeys(cluster_, kind_));
}

}
