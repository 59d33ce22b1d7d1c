/*
 * Sorts albums with genre trouble into clear winners, mixed genres and no genre, and shows each
 * group with the means to set a genre. Records enter through GenresTab::setFound, which stores
 * them and runs refresh; that recomputes the phases, refills the winners view and the list,
 * settles the selection and builds a detail for the selected album. The left-out set held by
 * CleanupController decides which clear winners are fixed in bulk and which are handled one by
 * one, so a change to it refreshes both the tab and the winners view. The views pass fixes and
 * dismissals to that controller and don't alter the album records themselves.
 */
#include "cleanup/ui/GenresTab.h"

#include "app/playback/PlaybackController.h"
#include "app/cleanup/CleanupController.h"
#include "audiofiles/TagReader.h"
#include "cleanup/ui/FixBar.h"
#include "cleanup/ui/LazyRows.h"
#include "playback/Player.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia {

namespace {

// Reads the bytes as UTF-8, as QString::fromStdString does. Album ids pass through here too before
// they serve as row ids, so ids compared with a selection must be converted the same way.
QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QString titleOf(const GenreAlbum& album)
{
    return album.album.empty() ? QStringLiteral("No Album") : text(album.album);
}

// Only a count of exactly 1 takes the singular, so zero reads "0 songs".
QString songsText(int64_t count)
{
    return grouped(count) + (count == 1 ? QStringLiteral(" song") : QStringLiteral(" songs"));
}

// Songs whose stored genre differs from `genre` exactly.
int differing(const GenreAlbum& album, const std::string& genre)
{
    // The comparison is by exact string: "rock" and "Rock" differ, and a song without a genre
    // counts whenever the wanted genre is not empty. With an empty wanted genre it counts the
    // songs that have one.
    return int(std::count_if(album.songs.begin(), album.songs.end(),
                             [&](const GenreAlbum::Song& song) { return song.genre != genre; }));
}

}

// The text put after a name also picks the form of the count. With ": " an entry reads "Rock: 3
// songs"; with a plain space it reads "Rock 3", without digit grouping. Changing the ": " a caller
// passes therefore changes more than punctuation.
QString genreMix(const GenreAlbum& album, const QString& between, const QString& afterName)
{
    QStringList parts;
    for (const GenreAlbum::GenreCount& genre : album.genres()) {
        const QString name = genre.name.empty() ? QStringLiteral("No Genre") : text(genre.name);
        parts << name + afterName + (afterName == QStringLiteral(": ") ? songsText(genre.songs) : QString::number(genre.songs));
    }
    return parts.join(between);
}

// ---- Clear winners ------------------------------------------------------------------------

QString GenreWinnersView::summary(const std::vector<GenreAlbum>& included, size_t winners)
{
    // Songs already carrying the winning genre are not counted, so the total is the number of
    // songs that would change, not the number on the albums.
    int64_t songs = 0;
    for (const GenreAlbum& album : included)
        songs += differing(album, album.clearWinner() ? album.clearWinner()->genre : std::string());
    const int64_t n = int64_t(included.size());
    QString first = grouped(n) + (n == 1 ? QStringLiteral(" album, ") : QStringLiteral(" albums, ")) + grouped(songs) + (songs == 1 ? QStringLiteral(" song") : QStringLiteral(" songs")) + QStringLiteral(" to set");
    // The sizes are unsigned; the comparison keeps the subtraction below from wrapping round. With
    // 5 winners, 3 of them included and 40 songs differing, the line reads "3 albums, 40 songs to
    // set · 2 left to do one by one".
    if (included.size() < winners)
        first += QStringLiteral(" \u00B7 ") + grouped(int64_t(winners - included.size())) + QStringLiteral(" left to do one by one");
    return first;
}

// The singular needs its own sentence because the possessive moves as well: "Album's Genre"
// against "Albums' Genres". Zero takes the plural, on a button that refresh disables.
QString GenreWinnersView::fixTitle(size_t included)
{
    if (included == 1)
        return QStringLiteral("Set 1 Album's Genre");
    return QStringLiteral("Set ") + grouped(int64_t(included)) + QStringLiteral(" Albums' Genres");
}

// Builds the list page and the empty state once; later changes go through refresh. The final
// refresh needs rows_, listStack_ and bar_ to exist, so it has to stay behind their creation.
GenreWinnersView::GenreWinnersView(const CleanupViewUses& uses, QWidget* parent) : QWidget(parent), uses_(uses)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    listStack_ = new QStackedLayout();
    auto* listPage = new QWidget(this);
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    auto* intro = Look::label(QStringLiteral("Each album's songs that have a genre agree on it \u2014 or it has none, and "
                                             "every song on its artist's other albums agrees."),
                              12, QFont::Normal, true, listPage);
    intro->setContentsMargins(18, 10, 18, 4);
    listColumn->addWidget(intro);
    list_ = new QListWidget(listPage);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    // Rows are made on demand from an index, which is looked up in winners_ at that moment. The
    // ids given to rows_ must therefore stand in the same order as winners_, and winners_ must be
    // replaced before the rows are reset.
    rows_ = new LazyRows(list_, [this](size_t i, QWidget* parent) { return makeRow(winners_[i], parent); });
    listColumn->addWidget(list_, 1);
    listStack_->addWidget(listPage);
    auto* empty = new UnavailableView(QStringLiteral("guitars"), QStringLiteral("No Clear Winners"), this);
    empty->setDescription(QStringLiteral("No album's genre is plain from its own songs or its artist's other albums. "
                                         "Look at them in Mixed Genres and No Genre."));
    // The order of the two pages matters: refresh switches by index, 0 for the list and 1 for this
    // empty state.
    listStack_->addWidget(empty);
    column->addLayout(listStack_, 1);
    column->addWidget(Look::divider(this, Qt::Horizontal));

    bar_ = new FixBar(this);
    saveRules_ = new QCheckBox(QStringLiteral("Apply to future imports"));
    saveRules_->setChecked(true);
    bar_->addOption(saveRules_);
    column->addWidget(bar_);

    // The included albums and the checkbox are read at the click, so the fix covers what is ticked
    // then rather than what was ticked when the view was filled.
    connect(bar_->button(), &QPushButton::clicked, this, [this] { uses_.cleanup.setClearGenres(included(), saveRules_->isChecked()); });
    connect(&uses_.cleanup, &CleanupController::genreWinnersLeftOutChanged, this, &GenreWinnersView::refresh);
    connect(&uses_.cleanup, &CleanupController::genreWinnersProgressChanged, this, &GenreWinnersView::refresh);
    refresh();
}

// Takes every clear winner, left out or not; the split between the two is made by included(), so
// an unticked album keeps its row and can be ticked again.
void GenreWinnersView::setWinners(const std::vector<GenreAlbum>& winners)
{
    winners_ = winners;
    refresh();
}

// Asks the controller anew at each call and keeps no copy of the left-out set, so the summary, the
// button title and the fix itself work from the same source.
std::vector<GenreAlbum> GenreWinnersView::included() const
{
    std::vector<GenreAlbum> albums;
    for (const GenreAlbum& album : winners_) {
        if (!uses_.cleanup.genreWinnersLeftOut().count(album.id()))
            albums.push_back(album);
    }
    return albums;
}

// The ticked state is read once, while the row is built; it sets the checkbox, its tooltip and the
// dimming together.
QWidget* GenreWinnersView::makeRow(const GenreAlbum& album, QWidget* parent)
{
    const bool in = !uses_.cleanup.genreWinnersLeftOut().count(album.id());
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 3, 4, 3);
    line->setSpacing(10);
    auto* include = new QCheckBox(row);
    include->setAccessibleName(QStringLiteral("Include"));
    // Set before the toggled signal is connected, so filling a row does not write back to the
    // controller.
    include->setChecked(in);
    include->setToolTip(in ? QStringLiteral("Leave this album to do one by one")
                           : QStringLiteral("Set its genre with the rest"));
    // The id is captured by value because the album is a reference into winners_, which setWinners
    // replaces while rows may still be on screen.
    connect(include, &QCheckBox::toggled, this, [this, id = album.id()](bool on) {
        // The controller takes the whole set, so one id is changed in a copy and the copy is
        // handed back. Ticking removes the id, as the set lists exclusions. The setter is the last
        // statement, so nothing here touches the row after a change that may refresh the list.
        std::set<std::string> leftOut = uses_.cleanup.genreWinnersLeftOut();
        if (on)
            leftOut.erase(id);
        else
            leftOut.insert(id);
        uses_.cleanup.setGenreWinnersLeftOut(std::move(leftOut));
    });
    line->addWidget(include, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout();
    names->setSpacing(1);
    names->addWidget(Look::label(titleOf(album), 13, QFont::DemiBold, false, row));
    names->addWidget(Look::label(text(album.groupArtist) + QStringLiteral(" \u00B7 ") + songsText(int64_t(album.songs.size())),
                                 11, QFont::Normal, true, row));
    // The names, the genre mix and the winner each get stretch 1 and so share the spare width
    // equally, while the checkbox keeps its own size.
    line->addLayout(names, 1);
    line->addWidget(Look::label(genreMix(album, QStringLiteral(" \u00B7 "), QStringLiteral(" ")), 12, QFont::Normal,
                                true, row),
                    1);
    auto* winner = new QVBoxLayout();
    winner->setSpacing(1);
    // The value can be absent, and both labels below fall back to empty text then.
    const auto clear = album.clearWinner();
    auto* genre = Look::label(QStringLiteral("\u2192 ") + text(clear ? clear->genre : std::string()), 13,
                              QFont::DemiBold, false, row);
    genre->setStyleSheet(QStringLiteral("color: palette(highlight);"));
    winner->addWidget(genre);
    winner->addWidget(Look::label(text(clear ? clear->reason : std::string()), 11, QFont::Normal, true, row));
    line->addLayout(winner, 1);
    if (!in) {
        // The effect alters only the drawing of the row, checkbox included; the checkbox still
        // takes clicks, which is how an album is put back.
        auto* dim = new QGraphicsOpacityEffect(row);
        dim->setOpacity(0.4);
        row->setGraphicsEffect(dim);
    }
    return row;
}

// Brings the rows, the page shown and the bar into line with winners_ and the controller. It runs
// after new winners, after a change of the left-out set and on progress, and reads everything
// afresh, so the order of those events does not matter.
void GenreWinnersView::refresh()
{
    std::vector<QString> ids;
    for (const GenreAlbum& album : winners_)
        ids.push_back(text(album.id()));
    rows_->reset(ids);
    listStack_->setCurrentIndex(winners_.empty() ? 1 : 0);

    const auto in = included();
    bar_->summary()->setText(summary(in, winners_.size()));
    bar_->button()->setText(fixTitle(in.size()));
    // With every album unticked the list stays visible but there is nothing to set, so the button
    // is disabled.
    bar_->button()->setEnabled(!in.empty());
    bar_->showProgress(uses_.cleanup.genreWinnersProgress(), QStringLiteral("Setting"));
}

QLabel* GenreWinnersView::summaryLabel() const { return bar_->summary(); }

QPushButton* GenreWinnersView::fixButton() const { return bar_->button(); }

QLabel* GenreWinnersView::progressLabel() const { return bar_->progressLabel(); }

// ---- Album detail -------------------------------------------------------------------------

std::vector<GenreAlbumDetail::Option> GenreAlbumDetail::options(const GenreAlbum& album)
{
    // The order of the steps is the order on screen: genres on the album, names derived from them,
    // genres of the artist's other albums, common ones, and a last resort. A name already listed
    // is not added again, so it keeps its earliest place.
    std::vector<Option> list;
    // Searches the list as it stands at each call. The iterator must be used before the next
    // push_back, which may move the elements.
    auto find = [&](const std::string& name) {
        return std::find_if(list.begin(), list.end(), [&](const Option& o) { return o.name == name; });
    };
    const auto genres = album.genres();
    for (const GenreAlbum::GenreCount& genre : genres) {
        if (!genre.name.empty() && find(genre.name) == list.end())
            list.push_back({genre.name, songsText(genre.songs) + QStringLiteral(" on this album")});
    }
    for (const GenreAlbum::GenreCount& genre : genres) {
        // Gives a value only for stored names that TagReader can turn into an ID3v1 genre name.
        // That name is offered as a further choice, and its note quotes the stored text it came
        // from.
        const auto name = TagReader::id3v1Name(genre.name);
        if (name && find(*name) == list.end())
            list.push_back({*name, QStringLiteral("what ID3 numbered \u201C") + text(genre.name) + QStringLiteral("\u201D")});
    }
    // At most the first eight of the artist's genres are taken, in the order the album record
    // holds them; this keeps the choices short.
    for (size_t i = 0; i < album.artistGenres.size() && i < 8; ++i) {
        const GenreAlbum::GenreCount& genre = album.artistGenres[i];
        const QString note = songsText(genre.songs) + QStringLiteral(" on ") + (genre.albums == 1 ? QStringLiteral("another album") : grouped(genre.albums) + QStringLiteral(" other albums")) + QStringLiteral(" by ") + (album.isCompilation ? QStringLiteral("its artists") : text(album.groupArtist));
        // A genre already listed gains a second note instead of a second row: "3 songs on this
        // album · 12 songs on 2 other albums by" and the artist.
        if (auto found = find(genre.name); found != list.end())
            found->note += QStringLiteral(" \u00B7 ") + note;
        else
            list.push_back({genre.name, note});
    }
    for (const char* common : {"Rock", "Alternative", "Classical", "Pop", "Jazz"}) {
        // Common genres carry no note. The match is exact, so an album tagged "rock" still gets
        // "Rock" as a separate choice.
        if (find(common) == list.end())
            list.push_back({common, QString()});
    }
    if (find("Miscellaneous") == list.end())
        list.push_back({"Miscellaneous", QStringLiteral("when nothing fits")});
    return list;
}

// Says in one phrase what is wrong with the album. An album of the bare kind returns early, so the
// counting below concerns the others.
QString GenreAlbumDetail::caption(const GenreAlbum& album)
{
    const int64_t n = int64_t(album.songs.size());
    if (album.kind() == GenreAlbum::Kind::bare)
        return n == 1 ? QStringLiteral("A song with no genre")
                      : QStringLiteral("No genre on any of its ") + grouped(n) + QStringLiteral(" songs");
    int64_t bare = 0;
    // A set, so that each distinct spelling counts once however many songs carry it.
    std::set<std::string> named;
    for (const GenreAlbum::Song& song : album.songs) {
        if (song.genre.empty())
            ++bare;
        else
            named.insert(song.genre);
    }
    const int64_t g = int64_t(named.size());
    // One genre plus gaps is not a disagreement and gets its own wording: 12 songs with 2 untagged
    // and the rest "Rock" give "2 songs of 12 with no genre". Three genres and one untagged song
    // give "3 genres on one album, and 1 song with none".
    if (bare > 0 && g == 1)
        return songsText(bare) + QStringLiteral(" of ") + grouped(n) + QStringLiteral(" with no genre");
    QString caption = grouped(g) + QStringLiteral(" genres on one album");
    if (bare > 0)
        caption += QStringLiteral(", and ") + songsText(bare) + QStringLiteral(" with none");
    return caption;
}

// Track 5 of disc 2 reads "2-5". For disc 1 or an unknown disc it is just "5", and without a track
// number the cell stays empty even when the disc is known.
QString GenreAlbumDetail::number(const GenreAlbum::Song& song)
{
    if (!song.track)
        return {};
    if (song.disc && *song.disc > 1)
        return QString::number(*song.disc) + QStringLiteral("-") + QString::number(*song.track);
    return QString::number(*song.track);
}

// Builds the whole pane for one album, which it keeps as its own copy. The options come from
// album_, because the parameter has been moved into it. Nothing may call refresh until the end,
// since refresh touches the choices, the table labels and the fix button alike.
GenreAlbumDetail::GenreAlbumDetail(const CleanupViewUses& uses, GenreAlbum album, std::vector<std::string> allGenres,
                                   std::function<void()> skip, QWidget* parent)
    : QWidget(parent), uses_(uses), album_(std::move(album)), options_(options(album_))
{
    // Starts on the suggested genre. Without a suggestion chosen() is empty, and the fix button
    // stays disabled until the user picks something.
    picked_ = album_.suggested().value_or(std::string());
    QVBoxLayout* column = Look::detailColumn(this);
    QWidget* content = column->parentWidget();
    column->addWidget(new DetailHeading(caption(album_), titleOf(album_), text(album_.groupArtist), content));
    column->addWidget(Look::label(genreMix(album_, QStringLiteral(" \u00B7 "), QStringLiteral(": ")), 13, QFont::DemiBold,
                                  false, content));

    std::set<std::string> artists;
    for (const GenreAlbum::Song& song : album_.songs)
        artists.insert(song.artist);
    // This flag governs both the header and the song rows. The two must agree, or the cells after
    // the artist would slide under the wrong headings.
    const bool showsArtist = artists.size() > 1 || album_.isCompilation;
    table_ = new QFrame(content);
    // The style sheet selects by this name, so the border applies to the table alone. An
    // unqualified rule would reach the labels inside it as well.
    table_->setObjectName(QStringLiteral("songTable"));
    table_->setStyleSheet(QStringLiteral("#songTable { border: 1px solid rgba(128,128,128,60); border-radius: 10px; }"));
    table_->setMaximumWidth(820);
    auto* grid = new QGridLayout(table_);
    grid->setContentsMargins(14, 4, 14, 4);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(0);
    // Column 0 holds the play buttons and has no heading, so headings start at 1 and each call of
    // the helper moves on by one.
    int col = 1;
    auto header = [&](const QString& title) {
        auto* label = Look::label(title, 11, QFont::DemiBold, true, table_);
        grid->addWidget(label, 0, col++);
        return label;
    };
    // Right-aligned, and centred in the row as every other cell is (a bare AlignRight puts the
    // text at the top of a row the play button makes taller).
    header(QStringLiteral("#"))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header(QStringLiteral("Song"));
    if (showsArtist)
        header(QStringLiteral("Artist"));
    header(QStringLiteral("Genre"));
    becomesHeader_ = header(QString());
    // All the album's ids in table order go with each play request, so playback starts at the
    // clicked song with the whole album given along.
    std::vector<int64_t> ids;
    for (const GenreAlbum::Song& song : album_.songs)
        ids.push_back(song.id);
    for (size_t i = 0; i < album_.songs.size(); ++i) {
        const GenreAlbum::Song& song = album_.songs[i];
        // Row 0 is the heading line, so song i sits in row i + 1.
        const int r = int(i) + 1;
        auto* listen = new QToolButton(table_);
        listen->setAutoRaise(true);
        listen->setIcon(Symbols::icon(QStringLiteral("play.fill")));
        listen->setToolTip(QStringLiteral("Play \u201C") + text(song.title) + QStringLiteral("\u201D"));
        // Clicking the song that is already current pauses or resumes it instead of starting it
        // over. There may be no player yet; current is then empty, so the pointer is not followed.
        connect(listen, &QToolButton::clicked, this, [this, ids, id = song.id] {
            Player* player = uses_.playback.player();
            const auto current = player ? player->currentTrack() : std::nullopt;
            if (current && current->id == id)
                player->togglePlayPause();
            else
                uses_.playback.play(ids, id);
        });
        grid->addWidget(listen, r, 0);
        int c = 1;
        auto* numberLabel = Look::label(number(song), 12, QFont::Normal, true, table_);
        numberLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(numberLabel, r, c++);
        grid->addWidget(Look::label(text(song.title), 12, QFont::Normal, false, table_), r, c++);
        if (showsArtist)
            grid->addWidget(Look::label(text(song.artist), 12, QFont::Normal, true, table_), r, c++);
        auto* genre = Look::label(song.genre.empty() ? QStringLiteral("No Genre") : text(song.genre), 12, QFont::Normal,
                                  song.genre.empty(), table_);
        if (song.genre.empty()) {
            QFont italic = genre->font();
            italic.setItalic(true);
            genre->setFont(italic);
        }
        grid->addWidget(genre, r, c++);
        auto* becomes = Look::label(QString(), 12, QFont::DemiBold, false, table_);
        becomes->setStyleSheet(QStringLiteral("color: palette(highlight);"));
        grid->addWidget(becomes, r, c++);
        // One label per song in the order of album_.songs; refresh pairs the two by index.
        becomes_.push_back(becomes);
    }
    column->addWidget(table_);

    column->addWidget(Look::label(QStringLiteral("Give every song"), 12, QFont::DemiBold, false, content));
    auto* choices = new QVBoxLayout();
    choices->setSpacing(8);
    for (const Option& option : options_) {
        auto* label = new QLabel(content);
        auto* choice = new Choice(label, content);
        // The option's name is captured by value, so the handler does not depend on the loop
        // variable.
        connect(choice, &QAbstractButton::clicked, this, [this, name = option.name] { pick(name); });
        choices->addWidget(choice);
        // Kept parallel to options_, and each choice is given a QLabel; refresh relies on both.
        choices_.push_back(choice);
    }
    auto* menuRow = new QHBoxLayout();
    menuRow->setSpacing(10);
    menuChoice_ = new Choice(nullptr, content);
    connect(menuChoice_, &QAbstractButton::clicked, this, [this] {
        // A click with nothing chosen in the menu is ignored. Choice does not check itself on a
        // click, so the circle stays empty and the earlier pick stands.
        if (!fromMenu_.empty()) {
            source_ = Source::menu;
            refresh();
        }
    });
    menuRow->addWidget(menuChoice_);
    menu_ = new QComboBox(content);
    menu_->setAccessibleName(QStringLiteral("Any other genre in the library"));
    // The empty item data marks "nothing chosen"; pickFromMenu receives it as an empty genre.
    menu_->addItem(QStringLiteral("Choose\u2026"), QString());
    for (const std::string& genre : allGenres) {
        // Genres already offered as choices above are left out of the menu, so a genre is picked
        // in one place only.
        if (std::none_of(options_.begin(), options_.end(), [&](const Option& o) { return o.name == genre; }))
            menu_->addItem(text(genre), text(genre));
    }
    // Connected after the items are added: adding the first item to an empty combo box makes it
    // current and emits this signal, which would run refresh before the fix button exists.
    connect(menu_, &QComboBox::currentIndexChanged, this,
            [this](int index) { pickFromMenu(menu_->itemData(index).toString().toStdString()); });
    menuRow->addWidget(menu_);
    menuRow->addStretch(1);
    choices->addLayout(menuRow);
    typedChoice_ = new TypedChoice(QStringLiteral("Or type a genre\u2026"), content);
    // This signal changes the source and the next one the text. Each refreshes, so when one
    // keystroke brings both, the later refresh sees the two changes in either order.
    connect(typedChoice_, &TypedChoice::picked, this, [this] {
        source_ = Source::typed;
        refresh();
    });
    connect(typedChoice_, &TypedChoice::edited, this, [this] {
        // The raw text is stored; blanks at its ends are removed only when chosen() reads it, so
        // the field is not altered while the user types.
        typed_ = typedChoice_->field()->text();
        refresh();
    });
    choices->addWidget(typedChoice_);
    column->addLayout(choices);

    saveRule_ = new QCheckBox(QStringLiteral("Apply this to future imports of this album"), content);
    saveRule_->setChecked(true);
    column->addWidget(saveRule_);
    auto* note = Look::label(QStringLiteral("The genre changes in Folvia's library and on your phones after their next "
                                            "sync. It goes into Folvia's copies only with Write Tags into Files; your "
                                            "originals are never touched."),
                             12, QFont::Normal, true, content);
    note->setMaximumWidth(720);
    column->addWidget(note);
    // The fix button starts without a title, which refresh supplies. Its handler reads chosen() at
    // the click and so follows whichever of the three sources is current.
    set_ = addButtonRow(
        column, QStringLiteral("Genres Are Correct"),
        [this] { uses_.cleanup.dismiss(QStringLiteral("genre"), {album_.dismissKey()}); }, std::move(skip), QString(),
        [this] { uses_.cleanup.setGenre(album_, chosen(), saveRule_->isChecked()); });
    // addButtonRow returns only the fix button, so the declining one is found by its text. The
    // string here must stay the same as the one passed above, or the tooltip and the hiding are
    // lost.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Genres Are Correct")) {
            correct_ = button;
            button->setToolTip(QStringLiteral("Leave this album's songs as they are, and don't list it again"));
            // "Genres Are Correct" cannot be said of an album with untagged songs, so the button
            // is hidden for those.
            button->setVisible(!album_.hasBareSongs());
        }
    }
    refresh();
}

// The one place that turns the three inputs into a genre. Each source keeps its own value, so
// switching back to a former source brings back what was picked there. Empty means nothing to set.
std::string GenreAlbumDetail::chosen() const
{
    switch (source_) {
    case Source::listed:
        return picked_;
    case Source::menu:
        return fromMenu_;
    case Source::typed:
        return trimmedBlanks(typed_).toStdString();
    }
    return {};
}

// The empty case is handled first: differing() would otherwise count every tagged song as changing
// to no genre.
int GenreAlbumDetail::changing() const
{
    const std::string genre = chosen();
    return genre.empty() ? 0 : differing(album_, genre);
}

void GenreAlbumDetail::pick(const std::string& option)
{
    picked_ = option;
    source_ = Source::listed;
    refresh();
}

// Going back to "Choose…" clears the menu's value but leaves the source alone. If the menu was the
// source, chosen() becomes empty and the fix button is disabled; a listed or typed pick is not
// disturbed.
void GenreAlbumDetail::pickFromMenu(const std::string& genre)
{
    fromMenu_ = genre;
    if (!genre.empty())
        source_ = Source::menu;
    refresh();
}

// Sets the field and leaves the rest to the signals of TypedChoice, which are what update source_
// and typed_ here.
void GenreAlbumDetail::type(const QString& genre)
{
    typedChoice_->field()->setText(genre);
}

// Redraws the pane from source_ and the three stored values. Handlers change the state first and
// call this afterwards.
void GenreAlbumDetail::refresh()
{
    const std::string genre = chosen();
    for (size_t i = 0; i < options_.size(); ++i) {
        // The source is checked as well as the name. A typed "Rock" therefore does not fill the
        // listed "Rock" circle, and only one circle is filled at a time.
        const bool selected = source_ == Source::listed && picked_ == options_[i].name;
        choices_[i]->setSelected(selected);
        auto* label = static_cast<QLabel*>(choices_[i]->label());
        label->setTextFormat(Qt::RichText);
        // Names and notes are escaped because the label shows rich text; a genre such as "R&B" or
        // one containing "<" would otherwise be read as markup.
        const QString name = text(options_[i].name).toHtmlEscaped();
        label->setText((selected ? QStringLiteral("<b>") + name + QStringLiteral("</b>") : name) + QStringLiteral("&nbsp;&nbsp;<span style=\"font-size:11px; color:gray\">") + options_[i].note.toHtmlEscaped() + QStringLiteral("</span>"));
    }
    menuChoice_->setSelected(source_ == Source::menu);
    typedChoice_->choice()->setSelected(source_ == Source::typed);
    becomesHeader_->setText(genre.empty() ? QString() : QStringLiteral("Becomes"));
    for (size_t i = 0; i < becomes_.size(); ++i) {
        // Only songs that would change show an arrow. Picking "Rock" for songs tagged Rock, Pop
        // and nothing marks the last two, and the button reads "Set 2 songs to Rock".
        const bool changes = !genre.empty() && album_.songs[i].genre != genre;
        becomes_[i]->setText(changes ? QStringLiteral("\u2192 ") + text(genre) : QString());
    }
    const int n = changing();
    set_->setText(n > 0 ? QStringLiteral("Set ") + songsText(n) + QStringLiteral(" to ") + text(genre)
                        : QStringLiteral("Set Genre"));
    // Picking the genre every song already has leaves nothing to change, so the button is disabled
    // just as it is without a pick.
    set_->setEnabled(n > 0);
}

// ---- The tab ------------------------------------------------------------------------------

QString GenresTab::phaseWord(Phase phase)
{
    switch (phase) {
    case Phase::winners:
        return QStringLiteral("winners");
    case Phase::mixed:
        return QStringLiteral("mixed");
    case Phase::bare:
        return QStringLiteral("bare");
    }
    // Reached only for a value outside the enumeration; it falls back to the first phase.
    return QStringLiteral("winners");
}

// Works in two passes. The first collects all clear winners and notes which are not left out; the
// second puts every album outside that noted set under mixed or bare by its kind. With 10 winners
// and 2 left out, winners holds 10, included is 8, and the 2 also appear in their own phase. A
// left-out id that is not a clear winner has no effect.
GenresTab::Phases GenresTab::phases(const std::vector<GenreAlbum>& albums, const std::set<std::string>& leftOut)
{
    Phases phases;
    std::set<std::string> included;
    for (const GenreAlbum& album : albums) {
        if (album.clearWinner()) {
            phases.winners.push_back(album);
            if (!leftOut.count(album.id()))
                included.insert(album.id());
        }
    }
    phases.included = included.size();
    for (const GenreAlbum& album : albums) {
        if (included.count(album.id()))
            continue;
        (album.kind() == GenreAlbum::Kind::mixed ? phases.mixed : phases.bare).push_back(album);
    }
    return phases;
}

// Each word of the filter must occur somewhere in the artist or the title, but different words may
// match different ones: "fox blue" finds "Blue Hour" by "The Foxes". An empty filter has no words
// and passes everything.
bool GenresTab::passes(const GenreAlbum& album, const QString& filter)
{
    // Case and diacritics folded away: "ambient" finds "Ambiént". The locale collator
    // cannot be told to ignore accents, so the texts are decomposed and their marks dropped.
    auto folded = [](const QString& text) {
        // Only marks that Unicode decomposition splits off are dropped. A letter such as "ø" has
        // no decomposition and must be typed as it is.
        QString out;
        for (QChar c : text.normalized(QString::NormalizationForm_D)) {
            if (c.category() != QChar::Mark_NonSpacing)
                out.append(c);
        }
        return out.toCaseFolded();
    };
    const QString artist = folded(text(album.groupArtist));
    const QString title = folded(text(album.album));
    for (const QString& word : filter.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString part = folded(word);
        if (!artist.contains(part) && !title.contains(part))
            return false;
    }
    return true;
}

// Counts the albums left after filtering. The winners phase gets the mixed wording, which is not
// seen because the list page is hidden then.
QString GenresTab::headline(Phase phase, size_t shown)
{
    const int64_t n = int64_t(shown);
    if (phase == Phase::bare)
        return n == 0 ? QStringLiteral("No album without a genre")
                      : grouped(n) + (n == 1 ? QStringLiteral(" album") : QStringLiteral(" albums")) + QStringLiteral(" with no genre");
    return n == 0 ? QStringLiteral("No album with mixed genres")
                  : grouped(n) + (n == 1 ? QStringLiteral(" album") : QStringLiteral(" albums")) + QStringLiteral(" whose songs disagree");
}

// For an album without genres the suggestion stands in for the mix, since there are no names to
// count.
QString GenresTab::detailLine(const GenreAlbum& album)
{
    QString line = text(album.groupArtist) + QStringLiteral(" \u00B7 ");
    if (album.kind() == GenreAlbum::Kind::bare) {
        const auto suggested = album.suggested();
        return line + (suggested ? text(*suggested) + QStringLiteral(" on other albums") : QStringLiteral("no genre to go by"));
    }
    return line + genreMix(album, QStringLiteral(" \u00B7 "), QStringLiteral(" "));
}

// Three phases share two views: the winners have their own, while mixed and bare use one list page
// with different contents. The order of the words matches the order of the titles given in
// refresh.
GenresTab::GenresTab(const CleanupViewUses& uses, QWidget* parent)
    : PhasedTab(uses, QStringLiteral("Genres"), CleanupView::genresPhaseKey,
                {phaseWord(Phase::winners), phaseWord(Phase::mixed), phaseWord(Phase::bare)}, parent),
      uses_(uses)
{
    winners_ = new GenreWinnersView(uses_, this);
    addPhaseView(winners_);

    listPage_ = new QWidget(this);
    auto* row = new QHBoxLayout(listPage_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list_ = new FoundList(listPage_);
    filter_ = new QLineEdit(list_);
    filter_->setPlaceholderText(QStringLiteral("Filter by artist or album"));
    // The filter goes to position 1, directly below the heading. This depends on FoundList using a
    // vertical layout with the heading line first.
    if (auto* listColumn = qobject_cast<QVBoxLayout*>(list_->layout()))
        listColumn->insertWidget(1, filter_);
    row->addWidget(list_);
    row->addWidget(Look::divider(listPage_));
    detailHolder_ = new QVBoxLayout();
    detailHolder_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(detailHolder_, 1);
    addPhaseView(listPage_);

    connect(filter_, &QLineEdit::textChanged, this, &GenresTab::refresh);
    connect(list_, &FoundList::selectionChanged, this, [this](std::optional<QString> id) { select(id); });
    connect(&uses_.cleanup, &CleanupController::genreWinnersLeftOutChanged, this, &GenresTab::refresh);
    refresh();
}

// Both stores are replaced before refresh, because the detail built there copies the album and
// takes the genre list.
void GenresTab::setFound(const CleanupFound& found)
{
    albums_ = found.genres;
    allGenres_ = found.allGenres;
    detailOf_.reset();  // a reload brings new records for the album shown
    refresh();
    setReloading(false);
}

// Applies phase and filter together. refresh and showDetail both call it, so an album can be shown
// in detail only while it is also listed.
std::vector<GenreAlbum> GenresTab::shownAlbums() const
{
    if (phase() == Phase::winners)
        return {};
    const Phases all = phases(albums_, uses_.cleanup.genreWinnersLeftOut());
    std::vector<GenreAlbum> shown;
    for (const GenreAlbum& album : phase() == Phase::mixed ? all.mixed : all.bare) {
        if (passes(album, filter_->text()))
            shown.push_back(album);
    }
    return shown;
}

void GenresTab::refresh()
{
    const Phases all = phases(albums_, uses_.cleanup.genreWinnersLeftOut());
    showPhaseTitles({QStringLiteral("Clear Winners ") + grouped(int64_t(all.included)),
                     QStringLiteral("Mixed Genres ") + grouped(int64_t(all.mixed.size())),
                     QStringLiteral("No Genre ") + grouped(int64_t(all.bare.size()))});
    winners_->setWinners(all.winners);
    showPhaseView(phase() == Phase::winners ? static_cast<QWidget*>(winners_) : listPage_);

    const std::vector<GenreAlbum> shown = shownAlbums();
    std::vector<FoundRow::Content> rows;
    std::vector<QString> ids;
    for (const GenreAlbum& album : shown) {
        rows.push_back({text(album.id()), titleOf(album), grouped(int64_t(album.songs.size())), detailLine(album)});
        ids.push_back(text(album.id()));
    }
    list_->setHeading(headline(phase(), shown.size()));
    list_->setRows(rows);
    // The selection is recomputed only when the listed ids change; first_ forces the first pass,
    // where two empty lists would compare equal.
    if (ids != shownIDs_ || first_) {
        // Must run before shownIDs_ is replaced, as it needs the old order. With A, B, C, D listed
        // and B selected, setting B's genre removes it and C is selected; if D was selected and
        // goes, C is selected again.
        selection_ = keepGoing(selection_, shownIDs_, ids);
        shownIDs_ = ids;
        first_ = false;
    }
    list_->setSelection(selection_);
    showDetail();
}

// Serves both a click in the list and skip(), so the row is set here as well; for a click it is
// already the current one.
void GenresTab::select(const std::optional<QString>& id)
{
    selection_ = id;
    list_->setSelection(id);
    showDetail();
}

// Wraps round: from the last album it goes to the first. With a single album the same one is
// selected again and its pane stays as it is.
void GenresTab::skip()
{
    select(next(selection_, shownIDs_));
}

// Replaces the pane only when needed, so that a refresh caused elsewhere, such as by the filter,
// does not wipe a half-typed genre while the same album stays selected.
void GenresTab::showDetail()
{
    const std::vector<GenreAlbum> shown = shownAlbums();
    const GenreAlbum* album = nullptr;
    for (const GenreAlbum& candidate : shown) {
        if (selection_ && text(candidate.id()) == *selection_)
            album = &candidate;
    }
    // A selection that is no longer listed counts as none.
    const std::optional<QString> want = album ? std::optional<QString>(*selection_) : std::nullopt;
    // The last condition lets the all-clear pane be rebuilt each time, since its sentence depends
    // on the phase and the filter. For an album, setFound clears detailOf_ so that this test fails
    // and new records are shown.
    if (detail_ && want == detailOf_ && want)
        return;
    if (detail_) {
        // The pane's own Skip button leads here, so deleting it at once would destroy the button
        // while its click is still being handled.
        detail_->deleteLater();
        detail_ = nullptr;
    }
    if (album) {
        // The album pointer leads into the local vector; the pane takes the album by value, so it
        // keeps its own copy when that vector goes.
        detail_ = new GenreAlbumDetail(
            uses_, *album, allGenres_, [this] { skip(); }, listPage_);
    } else {
        const QString what = phase() == Phase::mixed     ? QStringLiteral("Every album by one artist has one genre.")
                             : filter_->text().isEmpty() ? QStringLiteral("Every song has a genre.")
                                                         : QStringLiteral("No album matches the filter.");
        detail_ = new AllClear(what, listPage_);
    }
    detailOf_ = want;
    detailHolder_->addWidget(detail_);
}

}
