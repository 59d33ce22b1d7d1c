/*
 * Draws the sync parts of a phone's card: a row to pick a manifest and start a sync, and a panel
 * with the progress or outcome. Rows on one page share a PhoneManifestChoices, which holds the
 * loaded manifests and the picks made by hand. The row and the panel keep the phone's id and look
 * up its current record or status on each redraw, driven by the link's syncsChanged signal. The
 * row also redraws when the shared list changes.
 */
#include "sync/ui/PhoneSyncViews.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/phones/PhonesController.h"
#include "app/playlists/PlaylistsController.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "sync/PhoneSync.h"
#include "sync/SyncLog.h"
#include "sync/SyncQueries.h"
#include "sync/ui/SyncSheet.h"
#include "widgets/Look.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

// Null when there is no link or the link doesn't list the phone, so callers must expect a phone to
// vanish between two calls.
const LinkServer::Phone* listed(const PhonesController& phones, const std::string& phoneID)
{
    if (!phones.link())
        return nullptr;
    for (const auto& phone : phones.link()->phones())
        if (phone.id == phoneID)
            return &phone;
    return nullptr;
}

QString utf8(const std::string& s) { return QString::fromStdString(s); }

}

// ---- The page's manifests and choices -----------------------------------------------------------

PhoneManifestChoices* PhoneManifestChoices::of(const SyncViewUses& uses, QWidget* card)
{
    // Finds the object that the cards will share: the nearest PhonesView above the card, else the
    // card's window, else, with no card, the controller. The page is recognised by its class name
    // as text, so renaming that class or its namespace would quietly move the choices to the
    // window.
    QObject* page = nullptr;
    for (QWidget* w = card; w; w = w->parentWidget())
        if (w->inherits("folvia::PhonesView")) {
            page = w;
            break;
        }
    if (!page)
        page = card ? static_cast<QObject*>(card->window()) : static_cast<QObject*>(&uses.phones);
    // Searching direct children only keeps a window from picking up the choices of a page nested
    // inside it.
    if (auto* existing = page->findChild<PhoneManifestChoices*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // The page becomes the parent and so owns the object, which is deleted along with it.
    return new PhoneManifestChoices(uses, page);
}

PhoneManifestChoices::PhoneManifestChoices(const SyncViewUses& uses, QObject* parent) : QObject(parent), uses_(uses)
{
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &PhoneManifestChoices::load);
    connect(&uses_.playlists, &PlaylistsController::playlistVersionChanged, this, &PhoneManifestChoices::load);
    connect(&uses_.phones, &PhonesController::manifestVersionChanged, this, &PhoneManifestChoices::load);
    load();
}

void PhoneManifestChoices::load()
{
    // The count goes up before the store check. If the store has gone while a load is running,
    // that load's result no longer matches and can't refill the list just cleared. The same test
    // drops a slow older load that ends after a newer one.
    const uint64_t load = ++loads_;
    if (!uses_.library.hasStore()) {
        manifests_.clear();
        emit changed();
        return;
    }
    tasks::run(
        this,
        [store = uses_.library.store()] {
            // A failed read gives an empty list, so the rows then offer to create a manifest.
            return attempt(lcSync(), "Listing the manifests for the phones", [&] { return folvia::manifests(*store); })
                .value_or(std::vector<ManifestSummary>{});
        },
        [this, load](std::vector<ManifestSummary> list) {
            if (load != loads_)
                return;
            manifests_ = std::move(list);
            emit changed();
        });
}

// The phone's last sync gives the manifest by name, so the match is by name, and the first of
// several equal names wins. With "Car" (id 3) and "Gym" (id 5) listed, a last sync of "Gym" gives
// 5; if that manifest has since been renamed, or the phone has never synced, the first one, 3, is
// used.
std::optional<int64_t> PhoneManifestChoices::defaultManifest(const std::vector<ManifestSummary>& manifests,
                                                             const LinkServer::Phone& phone)
{
    if (manifests.empty())
        return std::nullopt;
    if (phone.lastSync) {
        // Both names are brought to the same Unicode form, since "é" may be one character or an
        // "e" with a combining accent, and the two would otherwise compare as different.
        const QString last = utf8(phone.lastSync->manifest).normalized(QString::NormalizationForm_C);
        for (const auto& m : manifests)
            if (utf8(m.name).normalized(QString::NormalizationForm_C) == last)
                return m.id;
    }
    return manifests.front().id;
}

std::optional<int64_t> PhoneManifestChoices::manifestFor(const LinkServer::Phone& phone) const
{
    // A pick made by hand wins. Without one the default is worked out anew on each call, so it
    // follows the current list and the phone's last sync.
    if (auto it = chosen_.find(phone.id); it != chosen_.end())
        return it->second;
    return defaultManifest(manifests_, phone);
}

// Passing no manifest forgets the pick and brings the default back. No changed() is sent, so the
// caller has to redraw itself, as ManifestRow does.
void PhoneManifestChoices::choose(const std::string& phoneID, std::optional<int64_t> manifest)
{
    if (manifest)
        chosen_[phoneID] = *manifest;
    else
        chosen_.erase(phoneID);
}

// ---- The card's manifest row ----------------------------------------------------------------------

ManifestRow::ManifestRow(const SyncViewUses& uses, std::string phoneID, QWidget* parent)
    : QWidget(parent), uses_(uses), phoneID_(std::move(phoneID)), choices_(PhoneManifestChoices::of(uses, parent))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    // The row has two halves, this one and chooser_, and redraw() shows one of them depending on
    // whether there are manifests.
    empty_ = new QWidget(this);
    auto* emptyRow = new QHBoxLayout(empty_);
    emptyRow->setContentsMargins(0, 0, 0, 0);
    emptyRow->setSpacing(8);
    emptyRow->addWidget(Look::label(QStringLiteral("A manifest says what Sync puts on a phone."), 12, QFont::Normal, true, empty_));
    create_ = new QPushButton(QStringLiteral("Create Manifest"), empty_);
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, &uses_.phones, &PhonesController::newManifest);
    emptyRow->addWidget(create_);
    row->addWidget(empty_);

    chooser_ = new QWidget(this);
    auto* chooserRow = new QHBoxLayout(chooser_);
    chooserRow->setContentsMargins(0, 0, 0, 0);
    chooserRow->setSpacing(8);
    chooserRow->addWidget(new QLabel(QStringLiteral("Manifest"), chooser_));
    picker_ = new QComboBox(chooser_);
    picker_->setMaximumWidth(260);
    chooserRow->addWidget(picker_);
    sync_ = new QPushButton(QStringLiteral("Sync…"), chooser_);
    chooserRow->addWidget(sync_);
    row->addWidget(chooser_);
    row->addStretch(1);

    // Refilling the picker also changes its index. Without the redrawing_ test, a plain redraw
    // would be stored as a pick by hand and the default would stop following the last sync.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (redrawing_ || !choices_ || index < 0)
            return;
        choices_->choose(phoneID_, picker_->itemData(index).toLongLong());
        redraw();
    });
    connect(sync_, &QPushButton::clicked, this, [this] {
        // Phone and manifest are looked up at the click and not when the row is built, so the
        // sheet starts from the current record and pick.
        const auto phone = this->phone();
        if (!phone || !choices_)
            return;
        const auto manifest = choices_->manifestFor(*phone);
        if (!manifest)
            return;
        auto* sheet = new SyncSheet(uses_, *phone, *manifest, window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet_ = sheet;
        sheet->open();
    });
    if (choices_)
        connect(choices_, &PhoneManifestChoices::changed, this, &ManifestRow::redraw);
    if (uses_.phones.link())
        connect(uses_.phones.link(), &LinkServer::syncsChanged, this, &ManifestRow::redraw);
    redraw();
}

std::optional<LinkServer::Phone> ManifestRow::phone() const
{
    if (const LinkServer::Phone* p = listed(uses_.phones, phoneID_))
        return *p;
    return std::nullopt;
}

void ManifestRow::redraw()
{
    const auto phone = this->phone();
    const std::vector<ManifestSummary> none;
    const auto& manifests = choices_ ? choices_->manifests() : none;
    // The halves are switched before the phone is looked up, so they stay right even when the
    // phone is no longer listed. The picker and the button then keep what they last showed.
    empty_->setVisible(manifests.empty());
    chooser_->setVisible(!manifests.empty());
    if (!phone)
        return;
    const std::optional<int64_t> chosen = choices_ ? choices_->manifestFor(*phone) : std::nullopt;
    redrawing_ = true;
    picker_->clear();
    for (const auto& m : manifests)
        picker_->addItem(utf8(m.name), qlonglong(m.id));
    // A chosen manifest deleted meanwhile shows no entry.
    picker_->setCurrentIndex(chosen ? picker_->findData(qlonglong(*chosen)) : -1);
    redrawing_ = false;

    // The link can't be null here, because phone() finds a phone only through it.
    const auto& syncs = uses_.phones.link()->syncs();
    auto status = syncs.find(phoneID_);
    // A finished sync may still have an entry, since the status panel shows its outcome. It
    // doesn't count as running, so the next sync can start.
    const bool running = status != syncs.end() && !status->second.finished;
    sync_->setEnabled(phone->connected && chosen && !running);
    sync_->setToolTip(phone->connected ? QStringLiteral("Put this manifest on the phone")
                                       : QStringLiteral("Open Folvia on the phone, on this network"));
}

// ---- Sync progress --------------------------------------------------------------------------------

SyncStatusView::SyncStatusView(const SyncViewUses& uses, std::string phoneID, QWidget* parent)
    : QWidget(parent), uses_(uses), phoneID_(std::move(phoneID))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    title_ = Look::label(QString(), 12, QFont::DemiBold, false, this);
    header->addWidget(title_);
    header->addStretch(1);
    counter_ = Look::label(QString(), 12, QFont::Normal, true, this);
    QFont digits = counter_->font();
    digits.setStyleHint(QFont::Monospace);
    counter_->setFont(digits);
    header->addWidget(counter_);
    column->addLayout(header);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    column->addWidget(bar_);
    stage_ = Look::label(QString(), 11, QFont::Normal, true, this);
    stage_->setWordWrap(true);
    column->addWidget(stage_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    keepOpen_ = Look::label(QStringLiteral("Keep Folvia open on the phone."), 11, QFont::Normal, true, this);
    buttons->addWidget(keepOpen_);
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(stop_);
    buttons->addWidget(ok_);
    column->addLayout(buttons);

    connect(stop_, &QPushButton::clicked, this, [this] {
        // The sync object is asked for at each click because it can be null. Neither button
        // changes the panel directly; it follows the link's status through redraw().
        if (PhoneSync* sync = uses_.phones.phoneSync())
            sync->stopSync(phoneID_);
    });
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (PhoneSync* sync = uses_.phones.phoneSync())
            sync->dismissSync(phoneID_);
    });
    if (uses_.phones.link())
        connect(uses_.phones.link(), &LinkServer::syncsChanged, this, &SyncStatusView::redraw);
    redraw();
}

void SyncStatusView::redraw()
{
    const LinkServer* link = uses_.phones.link();
    // Without a link the iterator is only a placeholder. The test below checks the link first and
    // so never compares it.
    auto it = link ? link->syncs().find(phoneID_) : std::map<std::string, LinkServer::SyncStatus>::const_iterator();
    if (!link || it == link->syncs().end()) {
        hide();
        return;
    }
    const LinkServer::SyncStatus& status = it->second;
    show();
    // There are three states: running, finished, and finished with a failure. The failure counts
    // only once the sync has finished.
    if (!status.finished)
        title_->setText(QStringLiteral("Syncing “") + utf8(status.manifest) + QStringLiteral("”"));
    else if (!status.failure)
        title_->setText(QStringLiteral("Synced “") + utf8(status.manifest) + QStringLiteral("”"));
    else
        title_->setText(QStringLiteral("Sync stopped"));
    // A total of 0 means there is nothing to count against. The counter is hidden, the bar runs
    // without a value, and the division below is never reached with 0.
    const bool counting = !status.finished && status.total > 0;
    counter_->setVisible(counting);
    if (counting)
        counter_->setText(QLocale().toString(qlonglong(status.done)) + QStringLiteral(" of ")
                          + QLocale().toString(qlonglong(status.total)));
    bar_->setVisible(!status.finished);
    if (counting) {
        // The bar's range is an int; a fraction of a fixed scale keeps any count in range.
        bar_->setRange(0, 10000);
        // With 250 of 1,000 done the bar stands at 2,500 of 10,000. The smaller of the two counts
        // is used so that done running past total still gives a full bar and not a value out of
        // range, which QProgressBar would ignore.
        bar_->setValue(int(double(std::min(status.done, status.total)) / double(status.total) * 10000.0));
    } else {
        // A range from 0 to 0 is how Qt shows a busy bar with no known end.
        bar_->setRange(0, 0);
    }
    stage_->setText(utf8(status.failure.value_or(status.stage)));
    // The same label serves later syncs, so the colour is cleared whenever there is no failure.
    stage_->setStyleSheet(status.failure ? QStringLiteral("color: #ff9500;") : QString());
    keepOpen_->setVisible(!status.finished);
    stop_->setVisible(!status.finished);
    ok_->setVisible(status.finished);
}

void SyncStatusView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    // Taking the text colour at 4% gives a faint tint that suits both light and dark palettes.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.04);
    painter.fillPath(shape, fill);
}

}
