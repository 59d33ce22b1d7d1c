/*
 * Draws the sharing page and starts the work its buttons ask for. The introduction and the media
 * server section are built once; everything between them is thrown away and built again from what
 * NetworkSharing holds at that moment. Its change signals lead to rebuildSoon(), which folds them
 * into one rebuild(). While the page is on screen, showEvent() starts a loop of refreshPass() and
 * scheduleNextPass() that asks for fresh state, and hideEvent() ends it. What must outlive a
 * rebuild, such as which lists are open, is kept in members, not in widgets.
 */
#include "sharing/ui/SharingView.h"

#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "app/sharing/SharingController.h"
#include "sharing/NetworkSharing.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/PageRegistry.h"
#include "widgets/Symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace folvia {

namespace {

// Writes a count with the locale's own digit grouping: 1234567 reads 1,234,567 in an English
// locale. The cast picks one overload of toString() whatever type int64_t stands for on the
// platform.
QString grouped(int64_t n)
{
    return QLocale().toString(qlonglong(n));
}

QLabel* text(const QString& words, QWidget* parent, bool secondary = false, bool markdown = false)
{
    auto* label = new QLabel(parent);
    // Set explicitly because QLabel otherwise guesses the format from the content. Song titles,
    // paths and error messages arrive here, and a stray tag in one of them has to show as typed.
    label->setTextFormat(markdown ? Qt::MarkdownText : Qt::PlainText);
    label->setText(words);
    label->setWordWrap(true);
    label->setMinimumWidth(200);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary)
        Look::setSecondary(label);
    return label;
}

QLabel* headline(const QString& words, QWidget* parent)
{
    QLabel* label = text(words, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QWidget* sectionHeading(const QString& title, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(6);
    QLabel* label = headline(title, box);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    column->addWidget(label);
    column->addWidget(Look::divider(box, Qt::Horizontal));
    return box;
}

QWidget* markedRow(const QString& mark, const QString& words, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* number = new QLabel(mark, row);
    number->setFixedWidth(20);
    number->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line->addWidget(number, 0, Qt::AlignTop);
    line->addWidget(text(words, row, false, true), 1);
    return row;
}

QWidget* step(int n, const QString& words, QWidget* parent)
{
    return markedRow(QString::number(n) + ".", words, parent);
}

QWidget* bullet(const QString& words, QWidget* parent)
{
    return markedRow(QString(QChar(0x2022)), words, parent);
}

QWidget* copyRow(const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* label = new QLabel(value, row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(label);
    auto* copy = new QPushButton("Copy", row);
    QObject::connect(copy, &QPushButton::clicked, row, [value] { QApplication::clipboard()->setText(value); });
    line->addWidget(copy);
    line->addStretch(1);
    return row;
}

QWidget* check(bool good, const QString& goodText, const QString& badText, QWidget* parent,
               const QString& fixTitle = {}, std::function<void()> fix = {})
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* mark = new QLabel(row);
    mark->setPixmap(good ? Symbols::pixmap("checkmark.circle.fill", 16, QColor(Qt::darkGreen))
                         : Symbols::pixmap("exclamationmark.triangle.fill", 16, QColor(255, 140, 0)));
    line->addWidget(mark, 0, Qt::AlignTop);
    line->addWidget(text(good ? goodText : badText, row), 1);
    // Two conditions guard the button: a passed check has nothing to remedy, and an empty title
    // marks a warning with no remedy to offer. A caller that gives a title must also give a
    // callable, because invoking an empty std::function throws.
    if (!good && !fixTitle.isEmpty()) {
        auto* button = new QPushButton(fixTitle, row);
        QObject::connect(button, &QPushButton::clicked, row, std::move(fix));
        line->addWidget(button, 0, Qt::AlignTop);
    }
    return row;
}

QWidget* problemLabel(const QString& words, QWidget* parent)
{
    return check(false, {}, words, parent);
}

QGroupBox* group(QWidget* parent, QVBoxLayout*& column)
{
    auto* box = new QGroupBox(parent);
    column = new QVBoxLayout(box);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(10);
    return box;
}

void clear(QLayout* layout)
{
    // A layout item doesn't own its widget, so each needs its own removal. Widgets inside a nested
    // layout aren't reached, which is why rebuild() puts whole widgets, never bare layouts, into
    // dynamic_.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// Runs the action from the event loop once the current handler has returned, even when both are on
// the same thread. The dialogs need this: exec() spins its own loop, in which a rebuild can delete
// the very button whose click opened the dialog. If the context is destroyed first, the action is
// dropped.
template <typename Action>
void later(QObject* context, Action action)
{
    QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
}

}

// Builds the fixed frame first, then wires the timers and signals, and calls rebuild() last, since
// that needs dynamic_ to exist. The handlers reach through model_ for as long as the view lives,
// so the model has to outlive it.
SharingView::SharingView(LibraryModel* model, QWidget* parent)
    : QWidget(parent), model_(model), sharing_(model->sharingController().sharing())
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setMaximumWidth(760);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(18);
    column->addWidget(text("Share your music with players on this network — Sonos, and any other that plays from a "
                           "shared folder. Samba shares it, read-only; Folvia doesn't have to be running.",
                           content, true));
    // Everything a rebuild replaces lives in this one holder, so its layout can be emptied without
    // touching the text above or the media server box below.
    auto* dynamicHolder = new QWidget(content);
    dynamic_ = new QVBoxLayout(dynamicHolder);
    dynamic_->setContentsMargins(0, 0, 0, 0);
    dynamic_->setSpacing(18);
    column->addWidget(dynamicHolder);
    column->addWidget(sectionHeading("DLNA & UPnP", content));
    // The box comes from a registry and may be null, in which case only the heading above is
    // shown.
    if (QWidget* mediaServer = PageRegistry::shared().makeWindowView("mediaServerBox", model))
        column->addWidget(mediaServer);
    column->addStretch(1);
    scroll->setWidget(content);

    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(0);
    connect(&rebuildTimer_, &QTimer::timeout, this, &SharingView::rebuild);
    loop_.setSingleShot(true);
    connect(&loop_, &QTimer::timeout, this, &SharingView::refreshPass);

    // One initializer list holds all of these, so each must be a signal with the same signature. A
    // new piece of state that the page shows needs its signal here, or the page goes on showing
    // the old value.
    for (auto signal : {&NetworkSharing::statusChanged, &NetworkSharing::workingChanged, &NetworkSharing::problemChanged,
                        &NetworkSharing::browseProblemChanged, &NetworkSharing::leftOutChanged,
                        &NetworkSharing::sonosChanged, &NetworkSharing::sonosProblemChanged,
                        &NetworkSharing::checkChanged, &NetworkSharing::checkingChanged,
                        &NetworkSharing::unreadableChanged, &NetworkSharing::fixingChanged,
                        &NetworkSharing::stopFixingChanged, &NetworkSharing::fixFailuresChanged,
                        &NetworkSharing::fixProblemChanged})
        connect(sharing_, signal, this, &SharingView::rebuildSoon);
    // Players get a handler of their own because a new list may also call for a new pass.
    // firstPlayer_ remembers the id at the front: going from none to “A”, or from “A” to “B”, asks
    // at once, while a player added behind “A” only redraws. Off screen the id is noted but no
    // pass starts.
    connect(sharing_, &NetworkSharing::playersChanged, this, [this] {
        rebuildSoon();
        // A first player found, or another one first now: ask it at once.
        const std::optional<QString> first =
            sharing_->players().empty() ? std::nullopt : std::optional(sharing_->players().front().id);
        if (first != firstPlayer_) {
            firstPlayer_ = first;
            if (onScreen_ && first)
                refreshPass();
        }
    });
    connect(&model_->libraryController(), &LibraryController::statsChanged, this, &SharingView::rebuildSoon);
    rebuild();
}

void SharingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A second show event without a hide in between is ignored; otherwise browsing, the status
    // request and the loop would be started again.
    if (onScreen_)
        return;
    onScreen_ = true;
    sharing_->startBrowsing();
    const fs::path root = model_->libraryController().music().root;
    // Connected before setFuture(), so a future that finishes at once isn't missed. The scan for
    // unreadable files waits for the status request to finish and runs only while no result is
    // held, so coming back to the page doesn't repeat it. It also needs an open store, which is
    // tested at that moment.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (!sharing_->unreadable() && model_->libraryController().hasStore())
            sharing_->findUnreadable(model_->libraryController().store(), model_->libraryController().music().root);
    });
    watcher->setFuture(sharing_->refreshStatus(root));
    loop_.start(0);
}

// Passes already waiting for an answer aren't cancelled here. Their last step, scheduleNextPass(),
// finds the flag down and starts nothing, so the loop ends by itself.
void SharingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    onScreen_ = false;
    loop_.stop();
    sharing_->stopBrowsing();
}

// One pass: the Sonos state (searching first while no player is known), then the share status;
// the next pass comes after 5 seconds while Sonos indexes, else after 30.
void SharingView::refreshPass()
{
    // A pass can also begin from the players handler while the timer is waiting, so the pending
    // shot is dropped. If two passes overlap, both end at the same single-shot timer, and the
    // later start replaces the earlier.
    loop_.stop();
    if (!onScreen_)
        return;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Looked at again because the search may have found someone. If it did, this callback only
        // schedules, and the players handler starts the pass that asks the new player. If there's
        // still nobody, refreshSonos() runs before the next pass is set.
        if (sharing_->players().empty()) {
            auto* then = new QFutureWatcher<void>(this);
            connect(then, &QFutureWatcher<void>::finished, this, [this, then] {
                then->deleteLater();
                scheduleNextPass();
            });
            then->setFuture(sharing_->refreshSonos());
        } else {
            scheduleNextPass();
        }
    });
    watcher->setFuture(sharing_->players().empty() ? sharing_->searchSSDP() : sharing_->refreshSonos());
}

void SharingView::scheduleNextPass()
{
    if (!onScreen_)
        return;
    sharing_->refreshStatus(model_->libraryController().music().root);
    const bool indexing = sharing_->sonos() && sharing_->sonos()->indexing;
    loop_.start(indexing ? 5000 : 30000);
}

// Starting a timer that is already running only restarts it, so five signals in one turn of the
// loop cost one rebuild. It also keeps a button's handler from tearing down the button it belongs
// to, as the rebuild comes after the handler has returned.
void SharingView::rebuildSoon()
{
    rebuildTimer_.start();
}

void SharingView::rebuild()
{
    // Starts from an empty layout every time, so no section has to be updated in place. Handlers
    // should go through rebuildSoon(): a direct call would replace the widgets they are running
    // from.
    clear(dynamic_);
    QWidget* holder = dynamic_->parentWidget();
    const std::optional<ShareStatus>& status = sharing_->status();
    // Without a status nothing can be said about sharing yet, so a busy bar stands in for all the
    // sections until a later rebuild finds one.
    if (!status) {
        auto* spinner = new QProgressBar(holder);
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(120);
        dynamic_->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }
    dynamic_->addWidget(shareBox(*status));
    dynamic_->addWidget(keepReachable(*status));
    dynamic_->addWidget(sectionHeading("Sonos", holder));
    // The steps and the Sonos box refer to “the address above”, which shareBox() shows only under
    // these same three conditions. Otherwise neither is built.
    if (status->share && status->share->shared && status->fileSharingOn) {
        dynamic_->addWidget(sonosSteps());
        dynamic_->addWidget(sonosBox(*status));
    }
    dynamic_->addWidget(unreadableBox());
}

QWidget* SharingView::shareBox(const ShareStatus& status)
{
    QVBoxLayout* column = nullptr;
    QGroupBox* box = group(dynamic_->parentWidget(), column);
    const fs::path root = model_->libraryController().music().root;
    // A share that is set up while file sharing is off still counts as off, so a click on the
    // toggle then calls turnOn().
    const bool on = status.fileSharingOn && status.share && status.share->shared;

    auto* header = new QHBoxLayout;
    auto* toggle = new QToolButton(box);
    toggle->setCheckable(true);
    toggle->setChecked(on);
    toggle->setText(on ? "Sharing is on" : "Sharing is off");
    toggle->setEnabled(!sharing_->working());
    // The click has already flipped the button by itself, so the rebuild puts it back to what the
    // status says. Turning off asks first, and through later(), because the dialog's own loop
    // would otherwise let a rebuild delete this button during its handler. The lambda uses on and
    // root as they were when the box was built.
    connect(toggle, &QToolButton::clicked, this, [this, on, root] {
        if (on)
            later(this, [this] { confirmOff(); });
        else
            sharing_->turnOn(root);
        rebuildSoon();
    });
    header->addWidget(headline("Share Folvia's music on this network", box));
    header->addStretch(1);
    // working() holds the text to show while a change is under way. The toggle is disabled for
    // that time, so a second change can't be started from it.
    if (sharing_->working()) {
        auto* spinner = new QProgressBar(box);
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(60);
        header->addWidget(spinner);
        header->addWidget(text(*sharing_->working(), box, true));
    }
    header->addWidget(toggle);
    column->addLayout(header);
    // Said before the password prompt, and again in it: sharing changes more than the share.
    column->addWidget(text("Turning it on asks for an administrator's password, once. It installs Samba's server if "
                           "it's missing, starts it now and whenever this computer starts, and adds you to the "
                           "“sambashare” group; stopping sharing later removes the share only.",
                           box, true));
    column->addWidget(Look::divider(box, Qt::Horizontal));
    column->addWidget(check(status.fileSharingOn, "File Sharing is on", "File Sharing is off", box));
    const QString folder = QString::fromStdString(root.string());
    // A share gets its own checks, and a missing share with file sharing on gets a plain warning.
    // With file sharing off and no share, the failed check above already says enough.
    if (status.share) {
        const QString name = QString::fromStdString(status.share->smbName);
        column->addWidget(check(status.share->shared, "“" + name + "” shares " + folder,
                                "“" + name + "” is set up but not shared", box));
        if (status.share->shared) {
            // No desktop settings page lists Samba's user shares: say where to look instead.
            QLabel* note = text("The desktop's settings don't list shares made this way, but Samba serves it all the "
                                "same. To see it, run “net usershare info "
                                    + name + "” in a terminal.",
                                box, true);
            note->setContentsMargins(26, 0, 0, 0);
            column->addWidget(note);
        }
        column->addWidget(check(status.share->readOnly, "It's read-only: nothing on the network can change your music",
                                "Anything on the network that signs in can change or delete your music", box,
                                "Make It Read-Only", [this, root] { sharing_->turnOn(root); }));
    } else if (status.fileSharingOn) {
        column->addWidget(problemLabel("Folvia's music isn't shared yet", box));
    }
    // Samba keeps its own passwords, which only an administrator can read: say how to set one.
    const QString user = QString::fromStdString(status.userName);
    column->addWidget(bullet("Players sign in as " + user + " with the password Samba keeps for this account. Samba's "
                                                            "passwords can't be read without an administrator: if you haven't set one, run "
                                                            "“sudo smbpasswd -a "
                                 + user + "” in a terminal.",
                             box));
    if (on) {
        column->addWidget(Look::divider(box, Qt::Horizontal));
        column->addWidget(text("A player asks for:", box, true));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(6);
        auto* addresses = new QVBoxLayout;
        addresses->setSpacing(4);
        // A copy, because a placeholder is added when no address is known, so the row still shows
        // the shape of the path. Two addresses give two rows that end in the same share name.
        std::vector<std::string> list = status.addresses;
        if (list.empty())
            list.push_back("<this computer's IP address>");
        for (const std::string& address : list)
            addresses->addWidget(copyRow("//" + QString::fromStdString(address) + "/" + sharing_->shareName(), box));
        grid->addWidget(text("Address", box, true), 0, 0, Qt::AlignTop);
        grid->addLayout(addresses, 0, 1);
        grid->addWidget(text("User name", box, true), 1, 0);
        grid->addWidget(copyRow(user, box), 1, 1);
        grid->addWidget(text("Password", box, true), 2, 0);
        grid->addWidget(text("the password you gave Samba with smbpasswd", box), 2, 1);
        column->addLayout(grid);
    }
    // Passing false makes this row a pure warning, built only when the store can't be written. The
    // remedy runs right in the click handler, not in the background, and an exception must not
    // leave a Qt slot, so it is turned into the problem text. The status is requested again either
    // way.
    if (!status.storeWritable)
        column->addWidget(check(false, {},
                                "Folvia can't add songs to its own folder: its permissions were set to read-only. "
                                "Sharing stays read-only either way.",
                                box, "Fix Permissions", [this, root] {
                                    try {
                                        FileShare::makeStoreWritable(root);
                                    } catch (const std::exception& error) {
                                        sharing_->setProblem(QString::fromStdString(error.what()));
                                    }
                                    sharing_->refreshStatus(root);
                                }));
    if (sharing_->problem())
        column->addWidget(problemLabel(*sharing_->problem(), box));
    return box;
}

QWidget* SharingView::keepReachable(const ShareStatus& status)
{
    QVBoxLayout* column = nullptr;
    QGroupBox* box = group(dynamic_->parentWidget(), column);
    column->addWidget(headline("Keep It Reachable", box));
    const fs::path root = model_->libraryController().music().root;
    // Three cases, from most to least known. A number of minutes allows a check and a remedy, with
    // 0 meaning the computer doesn't sleep by itself; a desktop that keeps its own setting and one
    // that says nothing only get advice.
    if (status.sleepMinutes) {
        const int m = *status.sleepMinutes;
        column->addWidget(check(m == 0, "This computer never sleeps on its own while plugged in",
                                "This computer sleeps after " + QString::number(m) + " minute" + (m == 1 ? "" : "s")
                                    + " without use, and players can't reach a sleeping computer",
                                box, "Never Sleep When Plugged In…", [this, root] { sharing_->neverSleep(root); }));
        // Sleep being off isn't enough for the undo; keptAwake has to be set as well, so a
        // computer that merely never sleeps gets no button.
        if (m == 0 && status.keptAwake) {
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            auto* undo = new QPushButton("Let It Sleep Again", box);
            connect(undo, &QPushButton::clicked, this, [this, root] { sharing_->allowSleep(root); });
            row->addWidget(undo);
            column->addLayout(row);
        }
    } else if (status.desktopKeepsSleep) {
        column->addWidget(text("This desktop keeps its own sleep setting, which Folvia can't read or change: in the "
                               "desktop's power settings, keep this computer from sleeping while it's plugged in.",
                               box, true));
    } else {
        column->addWidget(text("The desktop doesn't say when this computer sleeps on its own: check its power "
                               "settings, and keep it from sleeping while it's plugged in.",
                               box, true));
    }
    column->addWidget(bullet("In your router's settings, give this computer a fixed (reserved or static) IP address. "
                             "Players remember the number, and a new one stops them finding your music.",
                             box));
    column->addWidget(bullet("Folvia doesn't have to be running: Samba shares the folder.", box));
    return box;
}

// Fixed instructions that depend on their place on the page: step 2 points to the address and
// sign-in rows of shareBox() above, step 3 to the progress in sonosBox() below. Moving either box
// makes the words wrong.
QWidget* SharingView::sonosSteps()
{
    QVBoxLayout* column = nullptr;
    QGroupBox* box = group(dynamic_->parentWidget(), column);
    column->addWidget(headline("Add It to Sonos", box));
    column->addWidget(step(1,
                           "In the Sonos app's settings, open **Music Library** and add a shared folder (Sonos may "
                           "call it network-attached storage).",
                           box));
    column->addWidget(step(2, "Type the address above, and sign in with the user name and password above.", box));
    column->addWidget(step(3,
                           "Sonos then reads every song, which can take an hour or more for a big library. Its "
                           "progress shows below.",
                           box));
    return box;
}

// Counts players but names rooms, since several players can stand in one room. The set removes
// repeats and sorts: players in Office, Kitchen and Kitchen give “3 Sonos players: Kitchen,
// Office”. At most four names are listed; with five rooms or more an ellipsis follows the fourth.
QString SharingView::playersLine(const std::vector<SonosPlayer>& players)
{
    std::set<QString> rooms;
    for (const SonosPlayer& player : players)
        rooms.insert(player.room);
    QStringList names;
    for (const QString& room : rooms) {
        if (names.size() == 4)
            break;
        names << room;
    }
    QString line = QString::number(players.size()) + " Sonos player" + (players.size() == 1 ? "" : "s") + ": "
                   + names.join(", ");
    if (rooms.size() >= 5)
        line += QChar(0x2026);
    return line;
}

// A host that also appears among the players is passed over, so the page doesn't call a player
// left out while counting it as found. With two hosts left out and one of them among the players,
// one line remains.
QStringList SharingView::leftOutLines(const std::vector<NetworkSharing::LeftOut>& leftOut,
                                      const std::vector<SonosPlayer>& players)
{
    QStringList lines;
    for (const NetworkSharing::LeftOut& player : leftOut)
        if (std::none_of(players.begin(), players.end(), [&](const SonosPlayer& p) { return p.host == player.host; }))
            lines << "The Sonos player at " + player.host + " was left out: " + player.reason;
    return lines;
}

QWidget* SharingView::sonosBox(const ShareStatus& status)
{
    QVBoxLayout* column = nullptr;
    QGroupBox* box = group(dynamic_->parentWidget(), column);
    const auto& sonos = sharing_->sonos();
    const bool indexing = sonos && sonos->indexing;
    const bool noPlayers = sharing_->players().empty();

    auto* header = new QHBoxLayout;
    header->addWidget(headline("Your Sonos System", box));
    header->addStretch(1);
    auto* update = new QPushButton("Update Sonos Library", box);
    update->setEnabled(!noPlayers && !indexing);
    connect(update, &QPushButton::clicked, this, [this] { sharing_->updateSonosLibrary(); });
    auto* checkSongs = new QPushButton("Check Songs", box);
    // Disabled while Sonos indexes, when its list is still changing, and while another check runs.
    checkSongs->setEnabled(!noPlayers && !sharing_->checking() && !indexing);
    // The store is tested at the click and not when the button is built, as it may have gone in
    // the meantime; without one the click does nothing.
    connect(checkSongs, &QPushButton::clicked, this, [this] {
        if (model_->libraryController().hasStore())
            sharing_->checkSonosLibrary(model_->libraryController().store(), model_->libraryController().music().root);
    });
    header->addWidget(update);
    header->addWidget(checkSongs);
    column->addLayout(header);

    if (!noPlayers)
        column->addWidget(text(playersLine(sharing_->players()), box, true));
    else
        column->addWidget(text("No Sonos players found on this network."
                                   + (sharing_->browseProblem() ? " (" + *sharing_->browseProblem() + ")" : QString()),
                               box, true));
    for (const QString& line : leftOutLines(sharing_->leftOut(), sharing_->players()))
        column->addWidget(text(line, box, true));

    const int64_t songs = model_->libraryController().stats().trackCount;
    if (sonos) {
        // During indexing only the song count is shown, as progress against Folvia's total: 1,200
        // of 5,000 so far. Albums, artists and the last change wait until Sonos is done.
        if (sonos->indexing) {
            auto* row = new QHBoxLayout;
            auto* spinner = new QProgressBar(box);
            spinner->setRange(0, 0);
            spinner->setMaximumWidth(60);
            row->addWidget(spinner);
            row->addWidget(text("Sonos is reading your music: " + grouped(sonos->tracks) + " of " + grouped(songs)
                                    + " songs so far.",
                                box),
                           1);
            column->addLayout(row);
        } else {
            QString counts = "Sonos has " + grouped(sonos->tracks) + " songs, " + grouped(sonos->albums) + " albums and "
                             + grouped(sonos->artists) + " artists; Folvia has " + grouped(songs) + " songs.";
            if (sonos->lastChange)
                counts += " Its library last changed " + Format::relativeDate(*sonos->lastChange, QDateTime::currentDateTimeUtc()) + ".";
            column->addWidget(text(counts, box));
        }
        if (!sonos->shares.empty()) {
            QStringList shares;
            for (const QString& share : sonos->shares)
                shares << share;
            column->addWidget(text("Sonos reads: " + shares.join(", "), box, true));
            // Compared only when this computer's addresses are known: with none there is nothing
            // to compare with, and front() below needs at least one. The warning names just the
            // first.
            if (!status.addresses.empty()
                && !SonosLibraryCheck::sharesNameThisComputer(sonos->shares, status.addresses))
                column->addWidget(problemLabel("Sonos looks for " + shares.join(", ") + ", but this computer is "
                                                   + QString::fromStdString(status.addresses.front())
                                                   + " now. A fixed IP address in your router keeps this from happening.",
                                               box));
        } else {
            column->addWidget(problemLabel(
                "Sonos isn't reading any shared folder yet. Add the address above in the Sonos app.", box));
        }
    }
    column->addWidget(text("Sonos reads your music again once a day. After importing, **Update Sonos Library** does "
                           "it now.",
                           box, true, true));
    if (sharing_->sonosProblem())
        column->addWidget(problemLabel(*sharing_->sonosProblem(), box));
    // While a check runs, its progress takes the place of any earlier results; they are shown only
    // when checking() is empty.
    if (const auto& checking = sharing_->checking()) {
        auto* bar = new QProgressBar(box);
        // A total of 0 becomes 1, because Qt draws the range 0 to 0 as a busy bar. The value is
        // held to the same limit: 120 done of 100 shows 100. Both are worked out as 64-bit numbers
        // and narrowed to int last.
        bar->setRange(0, int(std::max<int64_t>(checking->of, 1)));
        bar->setValue(int(std::min(checking->done, std::max<int64_t>(checking->of, 1))));
        bar->setFormat("Reading Sonos's list of songs…");
        bar->setTextVisible(true);
        column->addWidget(bar);
    } else if (const auto& result = sharing_->check()) {
        column->addWidget(checkResults(*result));
    }
    return box;
}

// Lists only the kinds of trouble that were found; the first line, with the time and the count, is
// always there. The parameter hides the free function check() in here, so a verdict row can't be
// built by that name.
QWidget* SharingView::checkResults(const SonosLibraryCheck& check)
{
    auto* holder = new QWidget(dynamic_->parentWidget());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(text("As of " + QLocale().toString(check.checked.toLocalTime().time(), QLocale::ShortFormat)
                               + ": " + grouped(check.found) + " songs read properly.",
                           holder, false, true));
    if (!check.untagged.empty())
        column->addWidget(songList(grouped(int64_t(check.untagged.size()))
                                       + " shown by their file names, with no album or artist",
                                   check.untagged));
    if (!check.missing.empty())
        column->addWidget(
            songList(grouped(int64_t(check.missing.size())) + " not in Sonos's library at all", check.missing));
    if (!check.duplicates.empty())
        column->addWidget(songList(grouped(int64_t(check.duplicates.size()))
                                       + " shown once, beside another copy with the same title on the same album "
                                         "(Cleanup ▸ Duplicates)",
                                   check.duplicates));
    // “Those” are the songs listed above, so this line has to stay below the lists. It and the
    // next one are Markdown, for the bold button name.
    if (check.changedSinceIndex > 0)
        column->addWidget(text(grouped(check.changedSinceIndex)
                                   + " of those changed after Sonos last read your music. Click **Update Sonos "
                                     "Library**, wait for it to finish, and check again.",
                               holder, true, true));
    if (check.stale > 0)
        column->addWidget(text("Sonos also lists " + grouped(check.stale)
                                   + " songs that have moved or gone since it last read the folder; **Update Sonos "
                                     "Library** clears them up.",
                               holder, true, true));
    return holder;
}

// Builds a heading that folds a list open and shut. Whether it's open is stored in openLists_
// under the whole title, count included, so a rebuild with the same title keeps it open, while a
// title starting with 12 and one starting with 11 are separate entries.
QWidget* SharingView::songList(const QString& title, const std::vector<Track>& songs)
{
    auto* holder = new QWidget(dynamic_->parentWidget());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* toggle = new QToolButton(holder);
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(openLists_.count(title) ? Qt::DownArrow : Qt::RightArrow);
    // The checked state is restored before toggled is connected below, so restoring it doesn't run
    // the handler.
    toggle->setChecked(openLists_.count(title) > 0);
    toggle->setAutoRaise(true);
    column->addWidget(toggle);
    auto* list = new QListWidget(holder);
    // Caps the rows, so a huge result doesn't create an item for each song at every rebuild. With
    // 1,250 songs the list holds 300 and the label under it says 950 more; with exactly 300
    // there's no label.
    constexpr size_t shown = 300;
    for (size_t i = 0; i < songs.size() && i < shown; ++i) {
        const Track& song = songs[i];
        const std::string artist = song.artist.empty() ? song.groupArtist : song.artist;
        auto* item = new QListWidgetItem(QString::fromStdString(song.title + " — " + artist + " — " + song.album), list);
        item->setToolTip(QString::fromStdString(song.storePath));
    }
    list->setVisible(toggle->isChecked());
    column->addWidget(list);
    if (songs.size() > shown) {
        QLabel* more = text("and " + grouped(int64_t(songs.size() - shown)) + " more", holder, true);
        more->setVisible(toggle->isChecked());
        column->addWidget(more);
        connect(toggle, &QToolButton::toggled, more, &QWidget::setVisible);
    }
    // Folding changes the existing widgets in place and needs no rebuild; writing the title to
    // openLists_ is what makes the choice survive the next one.
    connect(toggle, &QToolButton::toggled, this, [this, toggle, list, title](bool open) {
        list->setVisible(open);
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        if (open)
            openLists_.insert(title);
        else
            openLists_.erase(title);
    });
    return holder;
}

// Returns a holder even when there is nothing to show, so rebuild() can add it without a test. The
// upper part is either the progress of a running fix or the offer to start one, never both; files
// that couldn't be fixed follow in a section of their own, whichever of the two is shown.
QWidget* SharingView::unreadableBox()
{
    auto* holder = new QWidget(dynamic_->parentWidget());
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(18);
    if (const auto& fixing = sharing_->fixing()) {
        QVBoxLayout* column = nullptr;
        QGroupBox* box = group(holder, column);
        auto* row = new QHBoxLayout;
        auto* bar = new QProgressBar(box);
        bar->setRange(0, int(std::max<int64_t>(fixing->of, 1)));
        bar->setValue(int(fixing->done));
        bar->setFormat("Fixing files for Sonos: " + grouped(fixing->done) + " of " + grouped(fixing->of));
        bar->setTextVisible(true);
        row->addWidget(bar, 1);
        // Stopping is a request: the click sets a flag, with which the button reads “Stopping…”
        // and can't be pressed again, and the bar stays until fixing() is empty.
        auto* stop = new QPushButton(sharing_->stopFixing() ? "Stopping…" : "Stop", box);
        stop->setEnabled(!sharing_->stopFixing());
        connect(stop, &QPushButton::clicked, this, [this] { sharing_->setStopFixing(true); });
        row->addWidget(stop);
        column->addLayout(row);
        outer->addWidget(box);
    } else if (sharing_->unreadable() && !sharing_->unreadable()->empty()) {
        QVBoxLayout* column = nullptr;
        QGroupBox* box = group(holder, column);
        const QString count = grouped(int64_t(sharing_->unreadable()->size()));
        column->addWidget(headline("M4A Files Sonos Can't Read", box));
        column->addWidget(text(count
                                   + " of Folvia's M4A files are laid out in a way Sonos can't handle: their tags come "
                                     "after the audio, so Sonos shows them by file name or leaves them out, or the "
                                     "audio's size is written in a form Sonos won't play (\"It's not encoded "
                                     "correctly\"). Folvia can rearrange them. The audio isn't changed.",
                               box));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* fix = new QPushButton("Fix " + count + " Files…", box);
        connect(fix, &QPushButton::clicked, this, [this] { later(this, [this] { confirmFix(); }); });
        row->addWidget(fix);
        column->addLayout(row);
        if (sharing_->fixProblem())
            column->addWidget(problemLabel(*sharing_->fixProblem(), box));
        outer->addWidget(box);
    }
    const auto& failures = sharing_->fixFailures();
    if (!failures.empty()) {
        auto* section = new QWidget(holder);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* toggle = new QToolButton(section);
        toggle->setText(QString::number(failures.size()) + " files couldn't be fixed");
        toggle->setCheckable(true);
        toggle->setChecked(failuresOpen_);
        toggle->setAutoRaise(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(failuresOpen_ ? Qt::DownArrow : Qt::RightArrow);
        // Unlike songList(), this section builds its rows only when open, so the toggle stores the
        // choice and asks for a rebuild to add or drop them.
        connect(toggle, &QToolButton::toggled, this, [this](bool open) {
            failuresOpen_ = open;
            rebuildSoon();
        });
        column->addWidget(toggle);
        if (failuresOpen_) {
            auto* row = new QHBoxLayout;
            row->addWidget(text("Test copies, fixed, go into the store's .Quarantine folder; the songs themselves stay "
                                "as they are.",
                                section, true),
                           1);
            auto* write = new QPushButton("Write Test Copies to Quarantine", section);
            // The failures are read again at the click, because the list used while building may
            // have changed since.
            connect(write, &QPushButton::clicked, this, [this] {
                std::vector<Track> songs;
                for (const auto& failure : sharing_->fixFailures())
                    songs.push_back(failure.track);
                // Taken before the vector is moved away below; afterwards its size can't be relied
                // on.
                const size_t total = songs.size();
                auto* watcher = new QFutureWatcher<NetworkSharing::TestCopies>(this);
                connect(watcher, &QFutureWatcher<NetworkSharing::TestCopies>::finished, this, [this, watcher, total] {
                    watcher->deleteLater();
                    // A future can finish without a result, for example when its task is
                    // cancelled, and result() must not be asked for one then.
                    if (watcher->future().resultCount() == 0)
                        return;
                    const auto copies = watcher->future().result();
                    // Kept in a member because the label is made by the rebuild asked for below.
                    // With 3 of 4 copies written it reads “Wrote 3 of 4 test copies.”
                    testCopies_ = "Wrote " + QString::number(copies.written) + " of " + QString::number(total)
                                  + " test copies.";
                    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(copies.folder.string())));
                    rebuildSoon();
                });
                watcher->setFuture(sharing_->writeTestCopies(std::move(songs), model_->libraryController().music().root));
            });
            row->addWidget(write);
            column->addLayout(row);
            if (testCopies_)
                column->addWidget(text(*testCopies_, section));
            for (const auto& failure : failures) {
                QLabel* line =
                    text(QString::fromStdString(failure.track.title) + " — " + failure.error, section);
                line->setToolTip(QString::fromStdString(failure.track.storePath));
                column->addWidget(line);
            }
        }
        outer->addWidget(section);
    }
    return holder;
}

// Puts the dialog's text together from up to three parts. The middle one appears only when
// cloneBytes is at least 1: it counts the songs marked cloned, say 12 out of 40, and gives the
// space they'll take, since a rewritten file can't go on sharing its disk space with the original.
QString SharingView::fixMessage(const std::vector<Track>& songs, int64_t cloneBytes)
{
    QString message = "Only Folvia's own copies are rewritten, never the files they were imported from. Phones that "
                      "hold these songs fetch them again at their next sync.";
    if (cloneBytes >= 1) {
        const auto clones = std::count_if(songs.begin(), songs.end(), [](const Track& s) { return s.cloned; });
        message += " " + grouped(int64_t(clones)) + " of them share their disk space with the originals now, and will "
                                                    "take "
                   + Format::bytes(cloneBytes) + " of their own.";
    }
    return message + " Then click Update Sonos Library.";
}

void SharingView::confirmFix()
{
    // A copy, as the dialog's loop lets the list change while the question is open. It serves the
    // wording only; fixUnreadable() isn't given it. No result counts as an empty list.
    const std::vector<Track> songs = sharing_->unreadable().value_or(std::vector<Track>{});
    QMessageBox dialog(this);
    dialog.setText("Fix " + grouped(int64_t(songs.size())) + " M4A files for Sonos?");
    dialog.setInformativeText(fixMessage(songs, sharing_->cloneBytes()));
    QPushButton* fix = dialog.addButton("Fix Files", QMessageBox::AcceptRole);
    dialog.addButton(QMessageBox::Cancel);
    dialog.exec();
    // Anything but the Fix Files button, Escape included, ends here. The store is tested after
    // exec() and not before, because it may close while the dialog is open.
    if (dialog.clickedButton() != fix || !model_->libraryController().hasStore())
        return;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        model_->libraryController().refreshStats();
    });
    watcher->setFuture(sharing_->fixUnreadable(model_->libraryController().store(), model_->libraryController().music().root, model_->libraryController().songFileWrites()));
}

// Asks before sharing is turned off, and should be reached through later(), as exec() runs a loop
// in which the page can be rebuilt. Only a click on Stop Sharing goes on to turnOff(); Cancel and
// Escape leave the share alone. The music root is read after the dialog closes, not captured when
// the box was built.
void SharingView::confirmOff()
{
    QMessageBox dialog(this);
    dialog.setText("Stop sharing your music?");
    dialog.setInformativeText("Sonos and other players won't be able to play it until it's shared again. Samba stays "
                              "on for anything else you share.");
    QPushButton* stop = dialog.addButton("Stop Sharing", QMessageBox::DestructiveRole);
    dialog.addButton(QMessageBox::Cancel);
    dialog.exec();
    if (dialog.clickedButton() == stop)
        sharing_->turnOff(model_->libraryController().music().root);
}

}
