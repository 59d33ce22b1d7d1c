/*
 * Shows a dialog that previews what syncing one manifest to one phone would do, lets the user
 * settle the fate of songs found only on the phone, and starts the sync. loadManifests() fills the
 * list and may replace the chosen manifest, loadPreview() asks PhoneSync for the plan, and
 * redraw() rebuilds the visible plan from whatever has arrived. Changes in the link, the imports
 * or the picker lead back to redraw(), so the widgets hold no state of their own beyond what the
 * members say. The salvage choices live in choices_, keyed by md5, and outlast the rebuilt rows
 * until startSync() hands them over.
 */
#include "sync/ui/SyncSheet.h"

#include "app/library/LibraryController.h"
#include "app/import/ImportController.h"
#include "app/phones/PhonesController.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "sync/SyncLog.h"
#include "sync/SyncPreview.h"
#include "sync/SyncQueries.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

#include <numeric>

namespace folvia {

namespace {

QString utf8(const std::string& s) { return QString::fromStdString(s); }

// Takes the singular for exactly 1, so 0 gives "0 songs"; the number is grouped in the user's
// locale.
QString songs(int64_t n) { return QLocale().toString(qlonglong(n)) + (n == 1 ? QStringLiteral(" song") : QStringLiteral(" songs")); }

// Adds up the size field of the elements, whatever their type. The int64_t start value makes the
// whole sum 64-bit, and an empty list gives 0.
template <typename List>
int64_t sizeOf(const List& list)
{
    return std::accumulate(list.begin(), list.end(), int64_t(0), [](int64_t sum, const auto& s) { return sum + s.size; });
}

// A name in quotes, on one line and at most 40 characters.
QString quoted(const std::string& name)
{
    // Covers line feed through carriage return, next line, and the Unicode line and paragraph
    // separators. A run of them counts as one break and those at the ends vanish, so "a\r\nb"
    // becomes "a b".
    static const QRegularExpression breaks(QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]+"));
    QString line = utf8(name).split(breaks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
    // Counting graphemes rather than QChars keeps an emoji or an accented letter made of several
    // code units from being cut in half.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    int count = 0;
    int cut = -1;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        // The cut is remembered at 39 to leave room for the ellipsis: a name of 41 characters
        // becomes 39 plus "…", which is 40, while one of exactly 40 stays whole.
        if (count == 39)
            cut = graphemes.position();
    }
    if (count > 40)
        line = line.left(cut) + QStringLiteral("…");
    return QStringLiteral("“") + line + QStringLiteral("”");
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(symbol, 14, color));
    return label;
}

QLabel* colored(const QString& text, const QColor& color, QWidget* parent, bool bold = false)
{
    QLabel* label = Look::label(text, 13, bold ? QFont::Bold : QFont::Normal, false, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

const QColor green(52, 199, 89);
const QColor red(255, 59, 48);
const QColor orange(255, 149, 0);

}

SyncSheet::SyncSheet(const SyncViewUses& uses, LinkServer::Phone phone, int64_t manifest, QWidget* parent)
    : QDialog(parent), uses_(uses), phone_(std::move(phone)), manifestID_(manifest)
{
    setWindowTitle(QStringLiteral("Sync"));
    setFixedSize(620, 560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(14);
    auto* area = new QWidget(this);
    content_ = new QVBoxLayout(area);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(14);
    title_ = Look::label(QString(), 20, QFont::Bold, false, area);
    title_->setWordWrap(true);
    content_->addWidget(title_);
    hint_ = Look::label(QStringLiteral("Make a manifest first — in Manifests, choose what the phone should hold."), 13,
                        QFont::Normal, true, area);
    hint_->setWordWrap(true);
    content_->addWidget(hint_);
    auto* pickerRow = new QWidget(area);
    auto* pickerLayout = new QHBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->addWidget(new QLabel(QStringLiteral("Manifest:"), pickerRow));
    picker_ = new QComboBox(pickerRow);
    picker_->setMaximumWidth(360);
    pickerLayout->addWidget(picker_, 1);
    pickerLayout->addStretch(0);
    pickerRow->setObjectName(QStringLiteral("pickerRow"));
    content_->addWidget(pickerRow);
    auto* spinner = new QProgressBar(area);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumHeight(8);
    spinner_ = spinner;
    content_->addWidget(spinner_);
    content_->addStretch(1);
    outer->addWidget(area, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    sync_ = new QPushButton(QStringLiteral("Sync"), this);
    sync_->setDefault(true);
    connect(sync_, &QPushButton::clicked, this, &SyncSheet::startSync);
    buttons->addWidget(sync_);
    outer->addLayout(buttons);

    // redraw() clears and refills the picker, which also changes its index; filling_ keeps that
    // from being taken for a user's choice. A negative index means no entry is current.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_ || index < 0)
            return;
        manifestID_ = picker_->itemData(index).toLongLong();
        loadPreview();
        redraw();
    });
    if (uses_.phones.link())
        connect(uses_.phones.link(), &LinkServer::phonesChanged, this, [this] {
            // loadPreview() asks again only if the phone's report has a new date, but redraw() is
            // needed each time, since the connection or the count of pending songs may have
            // changed.
            loadPreview();
            redraw();
        });
    connect(&uses_.imports, &ImportController::importStateChanged, this, &SyncSheet::redraw);
    connect(&uses_.imports, &ImportController::pendingPlanChanged, this, &SyncSheet::redraw);
    // The preview for the manifest passed in is requested without waiting for the list. When the
    // list arrives and still holds that manifest, the second loadPreview() finds the same key and
    // does nothing.
    loadManifests();
    loadPreview();
    redraw();
}

QString SyncSheet::phoneName(const LinkServer::Phone& phone) { return utf8(phone.shownName()); }

// Looks the phone up by id in the link's current list, because phone_ is a copy from when the
// sheet opened. That copy is the fallback when there is no link or the phone is no longer listed.
LinkServer::Phone SyncSheet::live() const
{
    if (uses_.phones.link())
        for (const auto& phone : uses_.phones.link()->phones())
            if (phone.id == phone_.id)
                return phone;
    return phone_;
}

// Reads the manifests in a task and makes sure manifestID_ names one of them; 0 stands for no
// manifest.
void SyncSheet::loadManifests()
{
    if (!uses_.library.hasStore()) {
        manifests_.clear();
        manifestID_ = 0;
        redraw();
        return;
    }
    tasks::run(
        this,
        [store = uses_.library.store()] {
            // A failed read counts as no manifests, so redraw() then shows the hint in place of
            // the picker.
            return attempt(lcSync(), "Listing the manifests for a sync", [&] { return manifests(*store); })
                .value_or(std::vector<ManifestSummary>{});
        },
        [this](std::vector<ManifestSummary> list) {
            manifests_ = std::move(list);
            const bool listed = std::any_of(manifests_.begin(), manifests_.end(),
                                            [&](const ManifestSummary& m) { return m.id == manifestID_; });
            // The current manifest is kept while it is listed, else the first takes over: opened
            // for 7 with 3 and 5 listed, the sheet turns to 3.
            if (!listed)
                manifestID_ = manifests_.empty() ? 0 : manifests_.front().id;
            loadPreview();
            redraw();
        });
}

void SyncSheet::loadPreview()
{
    const LinkServer::Phone phone = live();
    const Date date = phone.report ? phone.report->date : Date{};
    // A preview is keyed by the manifest and the date of the phone's report, with an empty Date
    // when there is none. Frequent link signals with an unchanged report therefore cost no new
    // run.
    if (manifestID_ == previewKeyManifest_ && date == previewKeyDate_)
        return;
    previewKeyManifest_ = manifestID_;
    previewKeyDate_ = date;
    if (manifestID_ == 0)
        return;
    PhoneSync* sync = uses_.phones.phoneSync();
    if (!sync) {
        preview_.reset();
        return;
    }
    // A later run replaces this one: its result is dropped.
    const uint64_t run = ++previews_;
    // The answer may come after the dialog is gone, so the callback holds a QPointer and checks it
    // before touching previews_.
    QPointer<SyncSheet> self(this);
    sync->preview(phone_.id, manifestID_, [self, run](std::optional<SyncPreview> preview) {
        if (!self || run != self->previews_)
            return;
        self->preview_ = std::move(preview);
        if (self->preview_)
            for (const auto& song : self->preview_->salvage)
                self->choices_.try_emplace(song.md5, LinkServer::Salvage::importIt);
        self->redraw();
    });
}

// Decides whether the Sync button is enabled. A preview and a report must exist, the phone must be
// connected with no audio IDs pending, no import may be running or planned, and the result must
// fit. The order matters: preview_ and the report are tested before spaceLine() dereferences them.
bool SyncSheet::canSync() const
{
    const LinkServer::Phone phone = live();
    return preview_ && phone.report && phone.connected && phone.report->audioIDsPending == 0
           && uses_.imports.importState().isIdle() && !uses_.imports.pendingPlan() && spaceLine(*preview_, *phone.report).second;
}

// Brings the whole sheet in line with the members. It may be called at any time, as it copes with
// missing manifests, preview or report by showing the hint or the spinner.
void SyncSheet::redraw()
{
    const auto manifest = std::find_if(manifests_.begin(), manifests_.end(),
                                       [&](const ManifestSummary& m) { return m.id == manifestID_; });
    const QString manifestName = manifest == manifests_.end() ? QString() : utf8(manifest->name);
    title_->setText(QStringLiteral("Sync ") + manifestName + QStringLiteral(" to ") + phoneName(phone_) + QStringLiteral("?"));
    hint_->setVisible(manifests_.empty());
    // The row isn't kept as a member, so this name must stay the same as the one set in the
    // constructor; the result is used without a null check.
    findChild<QWidget*>(QStringLiteral("pickerRow"))->setVisible(!manifests_.empty());

    filling_ = true;
    picker_->clear();
    for (const auto& m : manifests_)
        picker_->addItem(utf8(m.name) + QStringLiteral(" — ") + songs(m.songCount), qlonglong(m.id));
    // The ids are stored and searched as the same qlonglong type. An id that isn't listed gives
    // -1, which leaves the picker without a current entry.
    picker_->setCurrentIndex(picker_->findData(qlonglong(manifestID_)));
    filling_ = false;

    if (section_) {
        section_->deleteLater();
        section_ = nullptr;
    }
    const LinkServer::Phone phone = live();
    const bool shown = !manifests_.empty() && preview_ && phone.report;
    // The spinner stands in for the plan while there are manifests but the preview or the phone's
    // report is still missing.
    spinner_->setVisible(!manifests_.empty() && !shown);
    if (shown) {
        section_ = planSection(*preview_, *phone.report);
        // Placed right after the spinner, so the plan takes the spinner's spot above the stretch
        // at the bottom.
        content_->insertWidget(content_->indexOf(spinner_) + 1, section_, 1);
    }
    sync_->setEnabled(canSync());
}

// Names at most three playlists and counts the rest. Two give "“A” and “B”"; five give "Installs 5
// playlists: “A”, “B”, “C” and 2 others."
QString SyncSheet::playlistLine(const std::vector<std::string>& names)
{
    if (names.empty())
        return QStringLiteral("No playlists go with it.");
    if (names.size() == 1)
        return QStringLiteral("Installs the playlist ") + quoted(names[0]) + QStringLiteral(".");
    QStringList first;
    for (size_t i = 0; i < names.size() && i < 3; ++i)
        first << quoted(names[i]);
    QString list;
    if (names.size() <= 3) {
        // With two or three names the last is taken off, so that "and" rather than a comma comes
        // before it. The list can't be empty here, since sizes 0 and 1 have returned above.
        const QString last = first.takeLast();
        list = first.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    } else {
        const int64_t others = int64_t(names.size()) - 3;
        list = first.join(QStringLiteral(", ")) + QStringLiteral(" and ") + QLocale().toString(qlonglong(others))
               + (others == 1 ? QStringLiteral(" other") : QStringLiteral(" others"));
    }
    return QStringLiteral("Installs ") + QLocale().toString(qlonglong(names.size())) + QStringLiteral(" playlists: ") + list
           + QStringLiteral(".");
}

// Returns the sentence together with the verdict, so the text on the sheet and the Sync button in
// canSync() rest on the same calculation.
std::pair<QString, bool> SyncSheet::spaceLine(const SyncPreview& preview, const PhoneReport& report)
{
    const int64_t after = freeAfterSync(preview, report);
    if (!syncFits(after))
        return {QStringLiteral("Doesn't fit: the phone needs ") + Format::bytes(syncReserve - after) + QStringLiteral(" more."),
                false};
    return {QStringLiteral("Fits — ") + Format::bytes(after) + QStringLiteral(" free afterwards."), true};
}

// The verb follows the count: "1 song on the phone isn't on this computer", but "2 songs on the
// phone aren't on this computer".
QString SyncSheet::salvageHeader(int64_t count)
{
    return songs(count) + QStringLiteral(" on the phone ") + (count == 1 ? QStringLiteral("isn't") : QStringLiteral("aren't"))
           + QStringLiteral(" on this computer");
}

// Builds the plan as a fresh widget, from the counts down to the salvage list. It reads
// manifests_, choices_ and the live phone besides its arguments, so redraw() throws the old one
// away rather than patching it.
QWidget* SyncSheet::planSection(const SyncPreview& preview, const PhoneReport& report)
{
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    const auto manifest = std::find_if(manifests_.begin(), manifests_.end(),
                                       [&](const ManifestSummary& m) { return m.id == manifestID_; });
    // With the manifest not in the list the sentence still reads, as "Removes 3 songs not in it".
    const QString target = manifest == manifests_.end() ? QStringLiteral("it") : utf8(manifest->name);
    int row = 0;
    // The row number advances only when a row is added, so leaving out the updates leaves no gap:
    // the kept songs then land in row 2 instead of 3.
    auto addRow = [&](const QString& symbol, const QColor& color, const QString& sentence, const QString& size) {
        grid->addWidget(colored(symbol, color, section, true), row, 0);
        QLabel* text = Look::label(sentence, 13, QFont::Normal, false, section);
        text->setWordWrap(true);
        grid->addWidget(text, row, 1);
        QLabel* bytes = Look::label(size, 13, QFont::Normal, true, section);
        grid->addWidget(bytes, row, 2, Qt::AlignRight);
        ++row;
    };
    addRow(QStringLiteral("+"), green, QStringLiteral("Adds ") + songs(int64_t(preview.add.size())),
           Format::bytes(sizeOf(preview.add)));
    addRow(QStringLiteral("\u2212"), red,
           QStringLiteral("Removes ") + songs(int64_t(preview.remove.size())) + QStringLiteral(" not in ") + target,
           Format::bytes(sizeOf(preview.remove)));
    if (!preview.update.empty())
        addRow(QStringLiteral("\u21BB"), palette().color(QPalette::Highlight),
               QStringLiteral("Updates ") + songs(int64_t(preview.update.size()))
                   + QStringLiteral(" — this computer's copies are newer (fixed tags or art)"),
               Format::bytes(sizeOf(preview.update)));
    // The kept songs arrive as a plain count rather than a list, so there are no sizes to add up
    // and the last column stays empty.
    addRow(QStringLiteral("="), Look::secondary(palette()),
           QStringLiteral("Keeps ") + songs(preview.keep) + QStringLiteral(" already there"), QString());
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    const auto [space, fits] = spaceLine(preview, report);
    auto* spaceRow = new QHBoxLayout;
    spaceRow->addWidget(symbolLabel(fits ? QStringLiteral("checkmark.circle") : QStringLiteral("xmark.octagon"), fits ? green : red, section));
    spaceRow->addWidget(colored(space, fits ? green : red, section), 1);
    column->addLayout(spaceRow);

    std::vector<std::string> names;
    for (const auto& playlist : preview.manifest.playlists)
        names.push_back(playlist.name);
    QLabel* playlists = Look::label(playlistLine(names)
                                        + QStringLiteral(" The phone's own playlists come to this computer first, then the phone "
                                                         "gets just these."),
                                    12, QFont::Normal, true, section);
    playlists->setWordWrap(true);
    column->addWidget(playlists);

    const LinkServer::Phone phone = live();
    // These are the phone conditions that canSync() also asks for, so this line tells the user why
    // Sync is disabled. Being disconnected wins over pending songs, as the count can't move until
    // the phone is back.
    if (!(phone.connected && phone.report && phone.report->audioIDsPending == 0)) {
        auto* stateRow = new QHBoxLayout;
        stateRow->addWidget(symbolLabel(QStringLiteral("hourglass"), orange, section), 0, Qt::AlignTop);
        QLabel* state = colored(phone.connected ? QStringLiteral("The phone is identifying its songs — ")
                                                      + QLocale().toString(qlonglong(report.audioIDsPending))
                                                      + QStringLiteral(" left. Keep Folvia open on it; this updates as it goes.")
                                                : QStringLiteral("Open Folvia on the phone, on this network."),
                                orange, section);
        state->setWordWrap(true);
        stateRow->addWidget(state, 1);
        column->addLayout(stateRow);
    }
    if (!preview.salvage.empty())
        column->addWidget(salvageSection(preview.salvage), 1);
    return section;
}

// Lists the phone-only songs with three exclusive buttons each. The rows are built from choices_,
// so a rebuilt section shows what was picked before.
QWidget* SyncSheet::salvageSection(const std::vector<PhoneReport::Song>& phoneOnly)
{
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("salvage"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(Look::divider(section, Qt::Horizontal));
    auto* header = new QHBoxLayout;
    header->addWidget(Look::label(salvageHeader(int64_t(phoneOnly.size())), 13, QFont::Bold, false, section));
    header->addStretch(1);
    auto* setAllButton = new QToolButton(section);
    setAllButton->setText(QStringLiteral("Set All"));
    setAllButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(setAllButton);
    for (auto salvage : {LinkServer::Salvage::importIt, LinkServer::Salvage::quarantine, LinkServer::Salvage::ignore})
        menu->addAction(QString::fromLatin1(LinkServer::rawValue(salvage)), this, [this, salvage] { setAll(salvage); });
    setAllButton->setMenu(menu);
    header->addWidget(setAllButton);
    column->addLayout(header);
    QLabel* note = Look::label(QStringLiteral("The sync removes them from the phone. Import keeps them in the library; "
                                              "Quarantine keeps them aside for later; Ignore lets them go."),
                               12, QFont::Normal, true, section);
    note->setWordWrap(true);
    column->addWidget(note);

    auto* list = new QListWidget(section);
    list->setMinimumHeight(70);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    for (const auto& song : phoneOnly) {
        auto* item = new QListWidgetItem(list);
        auto* row = new QWidget(list);
        // choose() finds the rows of a song through this property, so its name and its value, the
        // md5 as text, must match what is read there.
        row->setProperty("md5", utf8(song.md5));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 2, 4, 2);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        names->addWidget(Look::label(utf8(song.title), 13, QFont::Normal, false, row));
        QStringList second;
        for (const auto& part : {song.artist, song.album})
            if (!part.empty())
                second << utf8(part);
        names->addWidget(Look::label(second.join(QStringLiteral(" · ")), 11, QFont::Normal, true, row));
        layout->addLayout(names, 1);
        auto* group = new QButtonGroup(row);
        group->setExclusive(true);
        auto it = choices_.find(song.md5);
        // A song without an entry shows as import, the same default that loadPreview() enters.
        const LinkServer::Salvage current = it == choices_.end() ? LinkServer::Salvage::importIt : it->second;
        for (auto salvage : {LinkServer::Salvage::importIt, LinkServer::Salvage::quarantine, LinkServer::Salvage::ignore}) {
            auto* segment = new QToolButton(row);
            segment->setText(QString::fromLatin1(LinkServer::rawValue(salvage)));
            segment->setCheckable(true);
            segment->setChecked(salvage == current);
            // The enum value serves as the button id. The click handler casts the id back to a
            // Salvage, and choose() uses it to find the button to check.
            group->addButton(segment, int(salvage));
            layout->addWidget(segment);
        }
        // The md5 is copied into the handler because the song belongs to preview_, which a newer
        // preview may replace. idClicked reports user clicks, not setChecked(), so choose()
        // doesn't set itself off again.
        connect(group, &QButtonGroup::idClicked, this,
                [this, md5 = song.md5](int id) { choose(md5, LinkServer::Salvage(id)); });
        item->setSizeHint(row->sizeHint());
        list->setItemWidget(item, row);
    }
    column->addWidget(list, 1);
    return section;
}

// Records the choice first, then updates the buttons. Checking one button is enough, since the
// exclusive group unchecks its neighbour.
void SyncSheet::choose(const std::string& md5, LinkServer::Salvage salvage)
{
    choices_[md5] = salvage;
    // Every listed row of that song shows the choice.
    for (QWidget* row : findChildren<QWidget*>())
        if (row->property("md5").toString().toStdString() == md5)
            if (auto* group = row->findChild<QButtonGroup*>())
                if (QAbstractButton* button = group->button(int(salvage)))
                    button->setChecked(true);
}

// Touches just the songs of the current preview and goes through choose(), so the map and the
// buttons change together.
void SyncSheet::setAll(LinkServer::Salvage salvage)
{
    if (!preview_)
        return;
    for (const auto& song : preview_->salvage)
        choose(song.md5, salvage);
}

// Collects the texts from the whole plan, the salvage list included. Labels without text are left
// out, such as the symbol pictures and the blank size of the kept songs.
QStringList SyncSheet::previewTexts() const
{
    QStringList texts;
    if (!section_)
        return texts;
    for (const QLabel* label : section_->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Looks the manifest up again because the sync also needs its name; if it isn't listed, the sheet
// stays open and nothing starts. The other conditions aren't repeated here: redraw() applies them
// by disabling the button.
void SyncSheet::startSync()
{
    const auto manifest = std::find_if(manifests_.begin(), manifests_.end(),
                                       [&](const ManifestSummary& m) { return m.id == manifestID_; });
    if (manifest == manifests_.end())
        return;
    if (PhoneSync* sync = uses_.phones.phoneSync())
        sync->sync(phone_.id, manifest->id, manifest->name, choices_);
    accept();
}

}
