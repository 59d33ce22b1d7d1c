/*
 * Shows the albums with songs missing art beside a detail pane for the selected one, and passes
 * every action to the art controller. The controller holds the data: its change signals lead to a
 * refresh that rereads everything, settles which album stays selected, rebuilds the rows and then
 * renews the pane if needed. The ids of the rows on show are kept from one refresh to the next,
 * both to turn a row number into an album and to find a neighbour when the selected album
 * disappears. Pictures for thumbnails, chosen files and drops are prepared asynchronously, and
 * their callbacks finish the work. Plans for copying covers open in a separate sheet while the
 * controller holds them.
 */
#include "art/ui/MissingArtTab.h"

#include "app/NoticeBoard.h"
#include "app/art/ArtController.h"
#include "art/AlbumArtStore.h"
#include "art/ArtworkCache.h"
#include "art/DroppedImage.h"
#include "art/ui/AlbumArtPlansSheet.h"
#include "platform/Tasks.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace folvia {

namespace {

using Status = AlbumArtState::Status;

QString titleOf(const AlbumSummary& album)
{
    return album.title.empty() ? QStringLiteral("Unknown Album") : QString::fromStdString(album.title);
}

// Gives a copy of the controller's entry, or none when the album has no entry yet.
std::optional<AlbumArtState> stateOf(const ArtController& art, const AlbumSummary& album)
{
    const auto& states = art.artStates();
    const auto at = states.find(album.id());
    return at == states.end() ? std::nullopt : std::optional<AlbumArtState>(at->second);
}

std::optional<ArtCount> countOf(const ArtController& art, const AlbumSummary& album)
{
    const auto& counts = art.artCounts();
    const auto at = counts.find(album.id());
    return at == counts.end() ? std::nullopt : std::optional<ArtCount>(at->second);
}

// Groups three recorded statuses with having no state at all. When this returns false the state is
// sure to be present, which status() relies on to read it without another check.
bool isNotLookedFor(const std::optional<AlbumArtState>& state)
{
    return !state || state->status == Status::has || state->status == Status::missing || state->status == Status::applied;
}

const QString useNote = QStringLiteral("Using it writes it into the album's songs \u2014 Folvia's copies \u2014 and phones "
                                       "get them at their next sync.");

}

// --- The square ------------------------------------------------------------------------------

ArtThumb::ArtThumb(ArtController& art, AlbumSummary album, std::optional<AlbumArtState> state, int side, QWidget* parent)
    : QWidget(parent), art_(art), album_(std::move(album)), state_(std::move(state)), side_(side)
{
    setFixedSize(side, side);
    // With no found picture or no finder nothing is loaded: the placeholder stays and imageLoaded
    // is never emitted.
    if (!state_ || state_->status != Status::found || !art_.artFinder())
        return;
    // The path is worked out here, before the task starts, so the worker needs just the path and
    // the size and never touches the widget.
    const auto file = art_.artFinder()->candidateURL(album_.artist, album_.title);
    tasks::run(
        this,
        [file, side] {
            const auto bytes = AlbumArtStore::read(file);
            // Decodes at twice the drawn side, 68 for a 34 pixel list row and 640 for the 320
            // pixel detail picture. A file that can't be read gives a null image, which
            // paintEvent() draws as the placeholder.
            return bytes ? ArtworkCache::thumbnail(*bytes, side * 2) : QImage();
        },
        [this](QImage image) {
            image_ = std::move(image);
            update();
            emit imageLoaded();
        });
}

QString ArtThumb::placeholderSymbol(const std::optional<AlbumArtState>& state)
{
    return state && state->status == Status::notFound ? QStringLiteral("questionmark") : QStringLiteral("photo");
}

void ArtThumb::setTargeted(bool targeted)
{
    targeted_ = targeted;
    update();
}

void ArtThumb::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 34 pixel list thumbnails get the tighter corner, the 320 pixel detail picture the
    // rounder one.
    const double radius = side_ < 60 ? 4 : 8;
    QPainterPath clip;
    clip.addRoundedRect(rect(), radius, radius);
    painter.setClipPath(clip);
    if (!image_.isNull()) {
        // Scaled to cover the whole square and centred; the clip path trims what overhangs, so a
        // wide picture loses its left and right edges and is not squeezed.
        const QSize fill = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRect(QPoint((width() - fill.width()) / 2, (height() - fill.height()) / 2), fill), image_);
    } else {
        QColor back = palette().color(QPalette::WindowText);
        back.setAlphaF(0.08);
        painter.fillRect(rect(), back);
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(0.35);
        // The app's own symbol pictures: no font here is sure to hold a picture glyph.
        const double mark = std::max(8.0, 0.35 * side_);
        // The symbol takes 35% of the side, so 112 pixels in a 320 pixel square; the floor of 8
        // matters just for sides under about 23 pixels.
        const QRectF at(QPointF((width() - mark) / 2, (height() - mark) / 2), QSizeF(mark, mark));
        Symbols::paint(painter, at, placeholderSymbol(state_), ink);
    }
    if (targeted_) {
        // Clipping is switched off so that the rounded clip doesn't shave the outline. The pen is
        // 3 wide and centred on its path, so the inset of 1.5 keeps the full stroke inside the
        // widget.
        painter.setClipping(false);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), radius, radius);
    }
}

// --- The detail pane -------------------------------------------------------------------------

QString ArtDetail::caption(const std::optional<ArtCount>& count, const std::optional<AlbumArtState>& state)
{
    QString text;
    // The count is mentioned only when some songs have art and some don't. With 12 songs able to
    // hold art and 11 having it, m is 1 and the text reads "1 of its 12 songs has no art in its
    // file."; with none or all having it, this sentence is left out.
    if (count && count->have > 0 && count->have < count->canHold) {
        const int64_t m = count->canHold - count->have;
        text = QLocale().toString(qlonglong(m)) + QStringLiteral(" of its ") + QLocale().toString(qlonglong(count->canHold)) + QStringLiteral(" songs ") + (m == 1 ? QStringLiteral("has") : QStringLiteral("have")) + QStringLiteral(" no art in ") + (m == 1 ? QStringLiteral("its file") : QStringLiteral("their files")) + QStringLiteral(". ");
    }
    if (state && state->status == Status::found)
        return text + QString::fromStdString(state->sourceLabel()) + QStringLiteral(". ") + useNote;
    if (state && state->status == Status::notFound)
        return text + QStringLiteral("Nothing found beside its files, on Apple Music or on MusicBrainz. Choose an image, "
                                     "or drop one here.");
    if (state && state->status == Status::failed)
        return text + QStringLiteral("The last look didn't finish: Apple Music or MusicBrainz couldn't be reached, or "
                                     "asked Folvia to slow down. Look Again, or choose an image, or drop one here.");
    // Reached with no state and with every status not handled above, the same statuses that
    // isNotLookedFor() groups among them.
    return text + QStringLiteral("Not looked for yet. Or choose an image, or drop one here. ") + useNote;
}

std::optional<QByteArray> ArtDetail::chosenCover(const std::filesystem::path& file)
{
    const auto bytes = AlbumArtStore::read(file);
    if (!bytes)
        return std::nullopt;
    // A chosen picture is taken as a dropped one is: a large one is scaled down first.
    return DroppedImage::cover(*bytes);
}

// The state, the counts and the busy flag are read once here, and nothing in the pane updates them
// later. The tab makes a new pane when they change, so anything added here that depends on the
// controller must also go into the key built in showDetail(). The skip function is called without
// a check and must not be empty.
ArtDetail::ArtDetail(ArtController& art, NoticeBoard& notices, AlbumSummary album, std::function<void()> skip, QWidget* parent)
    : QWidget(parent), art_(art), notices_(notices), album_(std::move(album))
{
    setAcceptDrops(true);
    const auto state = stateOf(art_, album_);
    const auto count = countOf(art_, album_);
    auto* column = Look::detailColumn(this);
    QWidget* content = column->parentWidget();

    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(Look::label(Format::albumLine(album_), 12, QFont::Normal, true, content));
    auto* title = Look::label(titleOf(album_) + QStringLiteral("  \u2014 ") + QString::fromStdString(album_.artist), 26,
                              QFont::Bold, false, content);
    title->setObjectName(QStringLiteral("title"));
    heading->addWidget(title);
    column->addLayout(heading);

    thumb_ = new ArtThumb(art_, album_, state, 320, content);
    column->addWidget(thumb_);
    auto* explanation = Look::label(caption(count, state), 12, QFont::Normal, true, content);
    explanation->setObjectName(QStringLiteral("caption"));
    explanation->setMaximumWidth(560);
    column->addWidget(explanation);

    // The footer keeps the actions in view under a tall picture.
    QHBoxLayout* buttons = Look::detailFooter(column);
    const bool busy = art_.artWork().has_value();
    // Adds a button to the footer in call order, so the order of the calls below is the order on
    // screen. It captures locals by reference and must not outlive the constructor.
    auto add = [&](const QString& text, auto action, bool enabled = true) {
        auto* b = new QPushButton(text, buttons->parentWidget());
        b->setEnabled(enabled);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    // A found picture can be turned down but not searched for again; in every other state the
    // search button takes that place, and it is disabled while art work is running.
    if (state && state->status == Status::found)
        add(QStringLiteral("Not This One"), [this] { art_.rejectArt(album_); });
    else
        add(
            isNotLookedFor(state) ? QStringLiteral("Look for It") : QStringLiteral("Look Again"),
            [this] { art_.lookForArt(std::vector<AlbumSummary>{album_}); }, !busy);
    add(QStringLiteral("Choose Image\u2026"), [this] { choose(); });
    // Offered only when at least one song of the album already has art to copy from.
    if (count && count->have >= 1)
        add(
            QStringLiteral("Copy from Its Other Songs\u2026"), [this] { art_.planAlbumArt(std::vector<AlbumSummary>{album_}); },
            !busy);
    add(QStringLiteral("Skip"), [skip] { skip(); });
    buttons->addStretch(1);
    // Added after the stretch, which pushes it to the far end of the footer, away from the other
    // actions.
    if (state && state->status == Status::found) {
        auto* use = add(QStringLiteral("Use This Art"), [this, source = state->source] {
            // The finder is checked again because the click comes later than the check that showed
            // the picture. The candidate file is also read afresh at the click, at its stored size
            // and not as the scaled thumbnail; if it can't be read, nothing is handed on.
            if (!art_.artFinder())
                return;
            if (auto bytes = AlbumArtStore::read(art_.artFinder()->candidateURL(album_.artist, album_.title)))
                art_.useArt(*bytes, album_, source);
        });
        use->setDefault(true);
    }
    column->addStretch(1);
}

// Looks for the exact label, ellipsis included, among all buttons in the pane. The set of buttons
// depends on the album's state, so callers must expect null: "Use This Art" exists only for a
// found picture.
QPushButton* ArtDetail::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void ArtDetail::choose()
{
    // The dialog is a child of this pane, so it goes away with the pane if that is replaced while
    // the dialog is open.
    auto* dialog = new QFileDialog(this, QStringLiteral("An image for \u201C") + titleOf(album_) + QStringLiteral("\u201D."));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG)"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use"));
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& file) { useChosenFile(std::filesystem::path(file.toStdString())); });
    // open() returns at once, so the chosen file arrives through the signal above; cancelling
    // sends no file and changes nothing.
    dialog->open();
}

void ArtDetail::useChosenFile(const std::filesystem::path& file)
{
    // The callback keeps its own copy of the album and a guarded pointer to the controller, so it
    // uses no member of this pane. A file that gives no cover ends here without a message.
    tasks::run(
        this, [file] { return chosenCover(file); },
        [art = QPointer<ArtController>(&art_), album = album_](std::optional<QByteArray> cover) {
            if (art && cover)
                art->useArt(*cover, album, "chosen");
        });
}

void ArtDetail::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && DroppedImage::accepts(*event->mimeData())) {
        // Qt sends the later leave and drop events only to a widget that accepted the drag here,
        // so the highlight is set in this branch alone.
        event->acceptProposedAction();
        thumb_->setTargeted(true);
    } else {
        event->ignore();
    }
}

void ArtDetail::dragLeaveEvent(QDragLeaveEvent*) { thumb_->setTargeted(false); }

void ArtDetail::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the highlight has to be cleared here as well.
    thumb_->setTargeted(false);
    if (!event->mimeData()) {
        event->ignore();
        return;
    }
    // The drop is accepted before the picture is known to be usable, because loading finishes
    // later; a bad one is reported by an alert and not by refusing the drop.
    event->acceptProposedAction();
    // The mime data belongs to the event, so take() reads it now and the callback works just with
    // what was loaded. Controller and notice board are held by guarded pointers, since either may
    // be gone by then.
    DroppedImage::load(DroppedImage::take(*event->mimeData()), this,
                       [art = QPointer<ArtController>(&art_), notices = QPointer<NoticeBoard>(&notices_),
                        album = album_](std::optional<QByteArray> cover) {
                           if (!art || !notices)
                               return;
                           if (cover)
                               art->useArt(*cover, album, "chosen");
                           else
                               notices->setAlert(QStringLiteral("That isn't an image Folvia can use."));
                       });
}

// --- The tab ---------------------------------------------------------------------------------

QString MissingArtTab::header(const std::optional<std::vector<AlbumSummary>>& albums)
{
    if (!albums)
        return QStringLiteral("Checking\u2026");
    return Format::count(int64_t(albums->size()), QStringLiteral("album")) + QStringLiteral(" with songs missing art");
}

QString MissingArtTab::status(const std::optional<AlbumArtState>& state)
{
    if (isNotLookedFor(state))
        return QStringLiteral("Not looked for yet");
    if (state->status == Status::failed)
        return QStringLiteral("Look didn't finish \u2014 will try again");
    if (state->status == Status::notFound)
        return QStringLiteral("Nothing found");
    // What remains, a found picture above all, is described by where it came from.
    return QString::fromStdString(state->sourceLabel());
}

// Searches the old order for the nearest album still listed, looking forward first. With A, B, C,
// D before, B current and A, D left, C is passed over and D is chosen; with only A left, the
// search turns back and finds A.
std::optional<std::string> MissingArtTab::keepGoing(const std::optional<std::string>& current,
                                                    const std::vector<std::string>& was,
                                                    const std::vector<std::string>& now)
{
    auto listed = [&](const std::string& id) { return std::find(now.begin(), now.end(), id) != now.end(); };
    if (current && listed(*current))
        return current;
    if (current) {
        const auto at = std::find(was.begin(), was.end(), *current);
        if (at != was.end()) {
            for (auto it = std::next(at); it != was.end(); ++it)
                if (listed(*it))
                    return *it;
            // The step back comes before the read, so the search begins just before the lost album
            // and still reaches the first entry.
            for (auto it = at; it != was.begin();)
                if (listed(*--it))
                    return *it;
        }
    }
    // Used when nothing was selected, when the old list didn't hold the album, or when none of its
    // neighbours survived.
    return now.empty() ? std::nullopt : std::optional<std::string>(now.front());
}

std::optional<std::string> MissingArtTab::next(const std::optional<std::string>& current, const std::vector<std::string>& ids)
{
    if (ids.empty())
        return std::nullopt;
    const auto at = current ? std::find(ids.begin(), ids.end(), *current) : ids.end();
    // The end test has to come first, as std::next() must not be applied to the end. A list of one
    // album gives that album again, so skipping there changes nothing.
    if (at == ids.end() || std::next(at) == ids.end())
        return ids.front();
    return *std::next(at);
}

MissingArtTab::MissingArtTab(ArtController& art, NoticeBoard& notices, QWidget* parent)
    : QWidget(parent), art_(art), notices_(notices)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* side = new QWidget(this);
    side->setFixedWidth(300);
    Look::tintSidePanel(side);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(6, 12, 6, 0);
    column->setSpacing(6);
    header_ = Look::label({}, 11, QFont::DemiBold, true, side);
    header_->setContentsMargins(10, 0, 10, 0);
    column->addWidget(header_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 0, 10, 0);
    buttons->setSpacing(6);
    look_ = new QPushButton(side);
    useAll_ = new QPushButton(QStringLiteral("Use All Found"), side);
    buttons->addWidget(look_);
    buttons->addWidget(useAll_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    copy_ = new QPushButton(QStringLiteral("Copy from Other Songs\u2026"), side);
    copy_->setToolTip(QStringLiteral("Songs with no art on albums whose other songs have it take those songs' cover. "
                                     "You'll see each before anything is written."));
    auto* copyRow = new QHBoxLayout;
    copyRow->setContentsMargins(10, 0, 10, 0);
    copyRow->addWidget(copy_);
    copyRow->addStretch(1);
    column->addLayout(copyRow);
    work_ = Look::label({}, 11, QFont::Normal, true, side);
    work_->setContentsMargins(10, 0, 10, 0);
    column->addWidget(work_);
    list_ = new QListWidget(side);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    column->addWidget(list_, 1);
    row->addWidget(side);
    row->addWidget(Look::divider(this));

    pane_ = new QStackedWidget(this);
    allClear_ = new UnavailableView(QStringLiteral("checkmark.circle"), QStringLiteral("Nothing to Fix"), pane_);
    pane_->addWidget(allClear_);
    row->addWidget(pane_, 1);

    connect(look_, &QPushButton::clicked, this, [this] {
        // One button both starts and stops the work; refresh() sets its label from the same test,
        // so the two must stay in step.
        if (art_.artWork())
            art_.stopArt();
        else
            art_.lookForArt();
    });
    look_->setToolTip(QStringLiteral("Beside the original files, then Apple Music, then MusicBrainz \u2014 about 20 albums a "
                                     "minute. Albums not looked for yet go first, then those whose last look didn't "
                                     "finish, then those where nothing was found."));
    connect(useAll_, &QPushButton::clicked, this, [this] { art_.useAllFoundArt(); });
    connect(copy_, &QPushButton::clicked, this, [this] { art_.planAlbumArt(); });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is checked against shownIDs_ because Qt reports -1 when no row is current.
        // Comparing with the selection avoids handling the same album again.
        if (row >= 0 && size_t(row) < shownIDs_.size() && selection_ != shownIDs_[size_t(row)]) {
            selection_ = shownIDs_[size_t(row)];
            showDetail();
        }
    });
    // The loop works because the four signals have the same signature; one with other arguments
    // would need its own connect().
    for (auto signal : {&ArtController::missingArtChanged, &ArtController::artStatesChanged, &ArtController::artCountsChanged,
                        &ArtController::artWorkChanged})
        connect(&art_, signal, this, &MissingArtTab::refresh);
    connect(&notices_, &NoticeBoard::libraryVersionChanged, this, [this] {
        // A hidden tab doesn't scan when the library changes; showEvent() scans when it comes into
        // view.
        if (isVisible())
            art_.scanMissingArt();
    });
    connect(&art_, &ArtController::albumArtPlansChanged, this, &MissingArtTab::showSheet);
    // Has to follow the creation of every widget, since it writes to the labels, buttons, list and
    // pane.
    refresh();
}

void MissingArtTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    art_.scanMissingArt();
    // Draws what the controller holds at this moment; whatever the scan changes later comes in
    // through the controller's signals.
    refresh();
}

// Follows the order of the controller's list, which rebuildList() also uses for its rows. Before
// the first scan the result is empty.
std::vector<std::string> MissingArtTab::ids() const
{
    std::vector<std::string> list;
    for (const AlbumSummary& album : art_.missingArt().value_or(std::vector<AlbumSummary>{}))
        list.push_back(album.id());
    return list;
}

// The id isn't checked: one that isn't listed, or none, leaves no row selected and brings up the
// placeholder pane.
void MissingArtTab::select(std::optional<std::string> id)
{
    selection_ = std::move(id);
    rebuildList();
    showDetail();
}

void MissingArtTab::refresh()
{
    const auto& missing = art_.missingArt();
    header_->setText(header(missing));
    const bool busy = art_.artWork().has_value();
    look_->setText(busy ? QStringLiteral("Stop") : QStringLiteral("Look for Art"));
    // Stop stays available throughout the work, while a new search needs at least one album to
    // look for.
    look_->setEnabled(busy || !art_.artToLookFor().empty());
    bool anyFound = false;
    // True when a listed album has at least one song with art, which is what copying between its
    // songs needs.
    bool anyCarrier = false;
    for (const AlbumSummary& album : missing.value_or(std::vector<AlbumSummary>{})) {
        const auto state = stateOf(art_, album);
        anyFound = anyFound || (state && state->status == Status::found);
        const auto count = countOf(art_, album);
        anyCarrier = anyCarrier || (count && count->have > 0);
    }
    useAll_->setEnabled(!busy && anyFound);
    copy_->setEnabled(!busy && anyCarrier);
    work_->setVisible(busy);
    work_->setText(art_.artWork().value_or(QString()));

    const std::vector<std::string> now = ids();
    // Must come before rebuildList(), which overwrites shownIDs_. After that the old order would
    // be lost, and an album that left the list could no longer be replaced by its neighbour.
    selection_ = keepGoing(selection_, shownIDs_, now);
    rebuildList();
    showDetail();
}

void MissingArtTab::rebuildList()
{
    // Clearing the list and setting the current row both emit currentRowChanged. Unblocked, the
    // handler could change selection_ and build a pane in the middle of the rebuild.
    const QSignalBlocker quiet(list_);
    list_->clear();
    shownIDs_ = ids();
    int selectedRow = -1;
    for (const AlbumSummary& album : art_.missingArt().value_or(std::vector<AlbumSummary>{})) {
        auto* item = new QListWidgetItem(list_);
        auto* rowWidget = new QWidget;
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(8);
        const auto state = stateOf(art_, album);
        row->addWidget(new ArtThumb(art_, album, state, 34, rowWidget));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        lines->addWidget(Look::label(titleOf(album), 13, QFont::DemiBold, false, rowWidget));
        lines->addWidget(Look::label(QString::fromStdString(album.artist), 11, QFont::Normal, true, rowWidget));
        auto* status = Look::label(MissingArtTab::status(state), 10, QFont::Normal, true, rowWidget);
        status->setObjectName(QStringLiteral("status"));
        lines->addWidget(status);
        row->addLayout(lines, 1);
        // The item doesn't take its height from the widget set on it, so the hint has to be passed
        // on by hand.
        item->setSizeHint(rowWidget->sizeHint());
        // The list takes ownership of the row widget, and clear() at the next rebuild deletes it
        // together with its thumbnail.
        list_->setItemWidget(item, rowWidget);
        // The item joined the list when it was constructed, so its row is the count less one.
        if (selection_ == album.id())
            selectedRow = list_->count() - 1;
    }
    // Stays -1 when the selected album isn't listed, which leaves the list with no current row.
    list_->setCurrentRow(selectedRow);
}

ArtDetail* MissingArtTab::detail() const { return detail_; }

// Null before a sheet is opened and again once it has been closed and deleted.
AlbumArtPlansSheet* MissingArtTab::sheet() const { return sheet_; }

void MissingArtTab::showDetail()
{
    const auto& missing = art_.missingArt();
    std::optional<AlbumSummary> shown;
    for (const AlbumSummary& album : missing.value_or(std::vector<AlbumSummary>{}))
        if (selection_ == album.id()) {
            shown = album;
            break;
        }
    if (!shown) {
        if (detail_)
            detail_->deleteLater();
        // Deletion is deferred, so detail_ may still be set for a moment. A real key always
        // contains "|" and never equals the cleared one, so choosing the same album again makes a
        // new pane and doesn't keep the one on its way out.
        detailKey_.clear();
        allClear_->setDescription(missing ? QStringLiteral("Every album has its art.")
                                          : QStringLiteral("Checking which albums have art\u2026"));
        pane_->setCurrentWidget(allClear_);
        return;
    }
    // The pane is made anew when the album or anything shown about it changes.
    const auto state = stateOf(art_, *shown);
    const auto count = countOf(art_, *shown);
    // Joins all that the pane's look depends on. For album X with 12 songs able to hold art, 11
    // having it and work running, the key is X, the status word with its source, "12/11" and
    // "busy", parted by "|".
    const std::string key = shown->id() + "|" + (state ? std::string(AlbumArtState::word(state->status)) + state->source : "") + "|" + (count ? std::to_string(count->canHold) + "/" + std::to_string(count->have) : "") + "|" + (art_.artWork() ? "busy" : "");
    // Keeping the pane when nothing changed saves its loaded picture and any file dialog open on
    // it from being thrown away by an unrelated refresh.
    if (detail_ && key == detailKey_)
        return;
    // Deferred because this may be running inside a click on one of that pane's own buttons: Skip
    // calls select(), which leads here.
    if (detail_)
        detail_->deleteLater();
    detailKey_ = key;
    detail_ = new ArtDetail(
        art_, notices_, *shown, [this] { select(next(selection_, ids())); }, pane_);
    pane_->addWidget(detail_);
    pane_->setCurrentWidget(detail_);
}

void MissingArtTab::showSheet()
{
    const auto& plans = art_.albumArtPlans();
    if (!plans) {
        // With the plans gone the sheet is closed from here; the finished handler below then finds
        // nothing to clear.
        if (sheet_)
            sheet_->close();
        return;
    }
    // An open sheet keeps the plans it was made with, as it holds its own copy; a later change to
    // other plans doesn't replace them.
    if (sheet_)
        return;
    sheet_ = new AlbumArtPlansSheet(art_, *plans, this);
    // Closing deletes the sheet, which sets the guarded pointer sheet_ to null and lets the next
    // plans open a new one.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QDialog::finished, this, [this] {
        // Runs after both Cancel and Copy Covers. The plans are cleared only if they are still
        // set, so a sheet closed because they were already gone doesn't clear them a second time.
        if (art_.albumArtPlans())
            art_.setAlbumArtPlans(std::nullopt);
    });
    sheet_->open();
}

}
