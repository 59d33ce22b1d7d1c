/*
 * Builds the page that lists paired phones as cards and lets the user open the computer to
 * pairing, rename a phone or unpair it. The link holds the state: its change signals lead to
 * rebuild(), which refreshes the texts and makes all the cards anew. A card works from a copy of
 * its phone's record and changes nothing itself; it emits a signal, the page asks the user, and
 * the page then calls the link. Without a link the page shows a notice, and the parts rebuild()
 * fills must exist before it can do anything.
 */
#include "link/ui/PhonesView.h"
#include "app/library/LibraryController.h"
#include "app/phones/PhonesController.h"
#include "help/HelpState.h"
#include "link/ui/PhoneTexts.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia {

namespace {

// Word wrap is on for all these labels, so long names and sentences grow downwards instead of
// forcing a card wider.
QLabel* text(const QString& s, int pixels, QWidget* parent, bool secondary = true, QFont::Weight weight = QFont::Normal)
{
    QLabel* label = Look::label(s, pixels, weight, secondary, parent);
    label->setWordWrap(true);
    return label;
}

// Cuts the time to whole milliseconds, which is what QDateTime counts in.
QDateTime dateTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

QString shortDateTime(Date date) { return QLocale().toString(dateTime(date), QLocale::ShortFormat); }

}

// ---- Storage bar ------------------------------------------------------------------------------

StorageBar::StorageBar(const PhoneReport& report, QWidget* parent) : QWidget(parent), report_(report)
{
    // The bar is painted by hand and so has nothing a screen reader could read; this name carries
    // the same figures in words.
    setAccessibleName(PhoneTexts::storageLabel(report_));
    auto* layout = new QVBoxLayout(this);
    // The bottom margin of 14 keeps the text clear of the 8-pixel bar that paintEvent() draws
    // there, with 6 pixels between them. Change the two together.
    layout->setContentsMargins(0, 0, 0, 14);
    auto* line = new QHBoxLayout;
    line->addWidget(text(QStringLiteral("Folvia uses <b>%1</b>").arg(Format::bytes(totalFolviaBytes(report_))), 12, this, false));
    line->addStretch(1);
    line->addWidget(text(QStringLiteral("<b>%1</b> free of %2").arg(Format::bytes(report_.freeBytes), Format::bytes(report_.capacityBytes)),
                         12, this));
    layout->addLayout(line);
}

// The layout's own hint covers the labels; the floor of 200 by 40 keeps the bar visible when they
// ask for less.
QSize StorageBar::sizeHint() const { return QWidget::sizeHint().expandedTo(QSize(200, 40)); }

void StorageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, height() - 8, width(), 8);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, 4, 4);
    // The segments below are plain rectangles, and this clip is what gives the bar its rounded
    // ends.
    painter.setClipPath(capsule);
    QColor background = palette().color(QPalette::WindowText);
    background.setAlphaF(0.08);
    painter.fillPath(capsule, background);
    // Proportions of the capacity; a report with no capacity counts it as one byte.
    const double mine = double(totalFolviaBytes(report_));
    const double cap = std::max(1.0, double(report_.capacityBytes));
    // What is neither free nor Folvia's belongs to other apps. With capacity 128, free 32 and
    // Folvia 24, that is 72; a bar 400 wide then gets 75 for Folvia, 225 for the others and 100
    // left as background for the free space. Figures that don't add up give zero, not a negative
    // width.
    const double other = std::max(0.0, double(report_.capacityBytes) - double(report_.freeBytes) - mine);
    const double w = bar.width();
    // The clamp keeps a segment inside the bar when a report claims more use than capacity.
    const double mineWidth = std::clamp(w * mine / cap, 0.0, w);
    const double otherWidth = std::clamp(w * other / cap, 0.0, w);
    painter.fillRect(QRectF(bar.left(), bar.top(), mineWidth, bar.height()), palette().color(QPalette::Highlight));
    QColor secondary = Look::secondary(palette());
    secondary.setAlphaF(0.5);
    // Starts where Folvia's segment ends. Should both together be wider than the bar, the clip
    // cuts off the rest.
    painter.fillRect(QRectF(bar.left() + mineWidth, bar.top(), otherWidth, bar.height()), secondary);
}

// ---- Phone card -------------------------------------------------------------------------------

PhoneCard::PhoneCard(const MakePhoneView& makePhoneView, const LinkServer::Phone& phone, QWidget* parent) : QWidget(parent)
{
    // The phone's ID as object name lets a card be found among the page's children.
    setObjectName(QString::fromStdString(phone.id));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("phoneSymbol"));
    // Model identifiers such as "iPad14,1" begin with the device family; whatever doesn't start
    // with "iPad" gets the iPhone symbol.
    icon->setPixmap(Symbols::pixmap(phone.model.starts_with("iPad") ? "ipad" : "iphone", 26, Look::secondary(palette())));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(text(PhoneTexts::shownName(phone), 15, this, false, QFont::Bold));
    names->addWidget(text(PhoneTexts::details(phone), 11, this));
    header->addLayout(names, 1);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    auto* dot = new QLabel(this);
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(phone.connected ? "background: #34c759; border-radius: 3px;"
                                       : "background: rgba(128,128,128,0.4); border-radius: 3px;");
    status->addWidget(dot);
    status->addWidget(text(PhoneTexts::status(phone), 11, this));
    header->addLayout(status);
    layout->addLayout(header);

    // The storage bar and song line need a report. Until the first one comes, the card says what
    // it waits for, which depends on whether the phone is connected.
    if (!phone.report) {
        layout->addWidget(text(phone.connected ? QStringLiteral("Waiting for its first report…")
                                               : QStringLiteral("Open Folvia on it, on this network, to connect."),
                               12, this));
    } else {
        const PhoneReport& report = *phone.report;
        layout->addWidget(new StorageBar(report, this));
        layout->addWidget(text(PhoneTexts::songsLine(phone, report), 12, this, false));
        // A report outlives the connection, so what was playing is shown just while the phone is
        // connected and the report can be current.
        if (report.nowPlaying && phone.connected)
            layout->addWidget(text((report.nowPlaying->isPlaying ? QStringLiteral("Playing ") : QStringLiteral("Paused on "))
                                       + QString::fromStdString(report.nowPlaying->title) + QStringLiteral(" — ")
                                       + QString::fromStdString(report.nowPlaying->artist),
                                   11, this));
        // Once the phone is away, the figures above are from its last report, so the card dates
        // them.
        if (!phone.connected)
            layout->addWidget(text(QStringLiteral("As of ") + shortDateTime(report.date) + QStringLiteral("."), 11, this));
    }
    if (phone.lastSync)
        layout->addWidget(text(QStringLiteral("Last synced “") + QString::fromStdString(phone.lastSync->manifest)
                                   + QStringLiteral("” from this computer, ") + shortDateTime(phone.lastSync->date)
                                   + QStringLiteral("."),
                               11, this));
    // Both the factory and the view it returns are optional: with no factory, or a null result for
    // this name, the card goes without the row. A view that is made gets the card as its parent.
    if (QWidget* sync = makePhoneView ? makePhoneView(QStringLiteral("syncStatus"), phone.id, this) : nullptr)
        layout->addWidget(sync);
    // Set when a newer pairing seems to have replaced this one. The warning offers to forget the
    // old pairing right where it explains it.
    if (phone.pairedAgainAs) {
        auto* warning = new QWidget(this);
        warning->setStyleSheet("background: rgba(255,149,0,0.08); border-radius: 8px;");
        auto* row = new QHBoxLayout(warning);
        row->setContentsMargins(10, 10, 10, 10);
        auto* symbol = new QLabel(warning);
        symbol->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", 14, QColor(255, 149, 0)));
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->addWidget(text(PhoneTexts::oldPairing(phone), 12, warning, false));
        auto* forget = new QPushButton(QStringLiteral("Forget This Pairing…"), warning);
        // The phone is captured by value, because the constructor's reference needn't last until
        // the click. The slot therefore gets the record as it was when the card was made.
        connect(forget, &QPushButton::clicked, this, [this, phone] { emit unpairAsked(phone); });
        column->addWidget(forget, 0, Qt::AlignLeft);
        row->addLayout(column, 1);
        layout->addWidget(warning);
    }
    if (QWidget* manifests = makePhoneView ? makePhoneView(QStringLiteral("manifestRow"), phone.id, this) : nullptr)
        layout->addWidget(manifests);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto* rename = new QPushButton(QStringLiteral("Rename…"), this);
    connect(rename, &QPushButton::clicked, this, [this, phone] { emit renameAsked(phone); });
    auto* unpair = new QPushButton(phone.connected ? QStringLiteral("Unpair…") : QStringLiteral("Forget…"), this);
    unpair->setToolTip(phone.connected ? QStringLiteral("Unpair this phone from this computer")
                                       : QStringLiteral("Forget this phone's pairing"));
    // Sends the same signal as the warning's button, so both go through the one confirmation in
    // PhonesView::unpair().
    connect(unpair, &QPushButton::clicked, this, [this, phone] { emit unpairAsked(phone); });
    actions->addWidget(rename);
    actions->addWidget(unpair);
    actions->addStretch(1);
    layout->addLayout(actions);
    // rebuild() and resizeEvent() count columns with this same 300, so a new minimum width has to
    // be changed in all three places.
    setMinimumWidth(300);
    setMaximumWidth(420);
}

void PhoneCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset of 0.25 is half the pen's width of 0.5, so the outline falls wholly inside the
    // widget and isn't cut at its edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 14, 14);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.03);
    painter.fillPath(shape, fill);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.10);
    painter.setPen(QPen(stroke, 0.5));
    painter.drawPath(shape);
}

// ---- The page ------------------------------------------------------------------------------------

PhonesView::PhonesView(PhonesController& phones, const LibraryController& library, MakePhoneView makePhoneView, QWidget* parent)
    : QWidget(parent), phones_(phones), makePhoneView_(std::move(makePhoneView))
{
    setWindowTitle(QStringLiteral("Phones"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The link can be missing because it hasn't started yet or because the library has no store;
    // the description tells the two apart.
    if (!phones_.link()) {
        auto* unavailable = new UnavailableView(QStringLiteral("iphone.slash"), QStringLiteral("Phones aren't available"), this);
        unavailable->setDescription(library.hasStore() ? QStringLiteral("The phone link is starting.")
                                                       : QStringLiteral("The library didn't open."));
        outer->addWidget(unavailable);
        // The link is made just after the library opens; the page follows when it comes.
        connect(&phones_, &PhonesController::linkChanged, this, [this, unavailable] {
            // link_ has to be set before rebuild(), which returns at once without it.
            unavailable->hide();
            link_ = phones_.link();
            rebuild();
        });
        // Without a store the page stays just the notice. Otherwise the content is built now,
        // hidden, ready for the link to arrive.
        if (!library.hasStore())
            return;
    }
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    // Hidden while the notice above stands in its place; rebuild() shows it once there is a link.
    scroll->setVisible(phones_.link() != nullptr);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(18);

    auto* bar = new QWidget(content_);
    // The selector limits the background to the bar. A rule without one would also apply to the
    // checkbox and label inside it.
    bar->setStyleSheet("QWidget#openToPairBar { background: rgba(128,128,128,0.06); border-radius: 12px; }");
    bar->setObjectName("openToPairBar");
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 14, 14, 14);
    barRow->setSpacing(14);
    openToPair_ = new QCheckBox(QStringLiteral("Open to Pair"), bar);
    QFont bold = openToPair_->font();
    bold.setWeight(QFont::DemiBold);
    openToPair_->setFont(bold);
    barRow->addWidget(openToPair_, 0, Qt::AlignTop);
    // This label and the problem and key labels below start empty, because rebuild() writes their
    // texts from the link's state.
    openText_ = text({}, 12, bar);
    openText_->setMinimumWidth(200);
    barRow->addWidget(openText_, 1);
    column->addWidget(bar);

    problem_ = text({}, 12, content_, false);
    problem_->setStyleSheet("color: #ff9500;");
    column->addWidget(problem_);
    keys_ = text({}, 11, content_);
    column->addWidget(keys_);

    heading_ = text(QStringLiteral("Open Folvia app on iPhone to sync."), 20, content_, false, QFont::DemiBold);
    column->addWidget(heading_);
    auto* gridHolder = new QWidget(content_);
    grid_ = new QGridLayout(gridHolder);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(16);
    // Keeps a few cards together at the top left instead of spreading them over the whole width.
    grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(gridHolder);

    // Shown in place of the heading when the link has no phones; rebuild() switches between the
    // two.
    empty_ = new QWidget(content_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 40, 0, 0);
    auto* none = new UnavailableView(QStringLiteral("iphone"), QStringLiteral("No Phones Yet"), empty_);
    none->setDescription(QStringLiteral("Turn on Open to Pair, then on your iPhone open Folvia ▸ Settings and pair with this "
                                        "computer. Both screens show the same four digits; say yes here if they match."));
    emptyColumn->addWidget(none);
    auto* howTo = new QPushButton(Symbols::icon("questionmark.circle"), QStringLiteral("How to Put Music on an iPhone or iPad"),
                                  empty_);
    connect(howTo, &QPushButton::clicked, this, [] { HelpState::shared().show(QStringLiteral("phones")); });
    emptyColumn->addWidget(howTo, 0, Qt::AlignHCenter);
    column->addWidget(empty_);
    column->addStretch(1);
    scroll->setWidget(content_);
    outer->addWidget(scroll);

    // rebuild() also sets this checkbox, which emits toggled. Comparing with the link's own value
    // first means that just a real change by the user is passed on, and the link's signal doesn't
    // come back as a new request.
    connect(openToPair_, &QCheckBox::toggled, this, [this](bool on) {
        if (link_ && link_->openToPair() != on)
            link_->setOpenToPair(on);
    });
    // Comes last, since rebuild() writes to the widgets made above. If the link is still null, the
    // call does nothing and the linkChanged handler makes it later.
    link_ = phones_.link();
    rebuild();
}

void PhonesView::rebuild()
{
    // Covers the page before the link exists and the page that was left as a bare notice, where
    // there is no content to fill.
    if (!content_ || !link_)
        return;
    // rebuild() runs many times, also from the signals connected here. The dynamic property marks
    // that the connections exist; without it each pass would add another set, and a single change
    // would then rebuild the page several times over.
    static const char* const connected = "wired";
    if (!property(connected).toBool()) {
        setProperty(connected, true);
        connect(link_, &LinkServer::phonesChanged, this, &PhonesView::rebuild);
        connect(link_, &LinkServer::openToPairChanged, this, &PhonesView::rebuild);
        connect(link_, &LinkServer::problemChanged, this, &PhonesView::rebuild);
        connect(link_, &LinkServer::syncsChanged, this, &PhonesView::rebuild);
    }
    scroll_->show();
    // Emits toggled when the value changes, but by then it equals the link's value, so the handler
    // sends nothing back.
    openToPair_->setChecked(link_->openToPair());
    openText_->setText(link_->openToPair()
                           ? QStringLiteral("Folvia on any iPhone on this network can ask to pair with %1. You approve each one.")
                                 .arg(QString::fromStdString(link_->computerName()))
                           : QStringLiteral("Turn on to pair a new phone. Phones already paired connect whenever Folvia is "
                                            "open on them."));
    problem_->setText(link_->problem().value_or(QString()));
    problem_->setVisible(link_->problem().has_value());
    QString keys = QStringLiteral("Phones' keys are kept ") + link_->keysKeptWhere() + QStringLiteral(".");
    // The hint about the address is added just when it matters: discovery is off, and either
    // pairing is open or there are phones that may want to connect.
    if (!link_->discoveryOn() && (link_->openToPair() || !link_->phones().empty()))
        keys += QStringLiteral(" Discovery is off (no Avahi daemon answers): phones need this computer's address.");
    keys_->setText(keys);

    // A change made from a card's own button can lead back here while that click is still being
    // handled, so the cards go through deleteLater() instead of being deleted on the spot.
    for (PhoneCard* card : cards_)
        card->deleteLater();
    cards_.clear();
    const auto& phones = link_->phones();
    heading_->setVisible(!phones.empty());
    empty_->setVisible(phones.empty());
    // Takes off the 24-pixel margins on both sides and adds one gap of 16, as n cards have n - 1
    // gaps between them; each column then needs 300 + 16. A width of 1000 gives 968 / 316 = 3
    // columns. A width of 320 gives 0, which is raised to 1 so the divisions below stay valid.
    columns_ = std::max(1, (width() - 48 + 16) / (300 + 16));
    int index = 0;
    for (const auto& phone : phones) {
        auto* card = new PhoneCard(makePhoneView_, phone, grid_->parentWidget());
        connect(card, &PhoneCard::renameAsked, this, &PhonesView::rename);
        connect(card, &PhoneCard::unpairAsked, this, &PhonesView::unpair);
        // Fills row by row: with 3 columns, index 4 goes to row 1, column 1.
        grid_->addWidget(card, index / columns_, index % columns_, Qt::AlignTop);
        cards_.push_back(card);
        ++index;
    }
}

void PhonesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rebuilds just when the number of columns changes, not on every pixel of a drag: 979 wide
    // gives 2 columns and 980 gives 3. The formula must match the one in rebuild(), or the
    // comparison would keep failing and remake the cards on each resize.
    if (link_ && std::max(1, (width() - 48 + 16) / (300 + 16)) != columns_)
        rebuild();
}

void PhonesView::rename(const LinkServer::Phone& phone)
{
    bool ok = false;
    const QString label = QInputDialog::getText(this, QStringLiteral("Rename Phone"),
                                                QStringLiteral("What this computer calls it. iPhones don't tell apps their own names."),
                                                QLineEdit::Normal, PhoneTexts::shownName(phone), &ok);
    // ok tells Cancel from an empty name. After Cancel nothing changes, while a text confirmed
    // with OK goes to the link as typed, even when empty.
    if (ok && link_)
        link_->rename(phone.id, label.toStdString());
}

void PhonesView::unpair(const LinkServer::Phone& phone)
{
    const QString name = PhoneTexts::shownName(phone);
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    // The wording follows the phone's state when its card was made, so the question matches the
    // button the user pressed.
    box.setText((phone.connected ? QStringLiteral("Unpair ") : QStringLiteral("Forget ")) + name + QStringLiteral("?"));
    box.setInformativeText(phone.connected
                               ? QStringLiteral("This computer and the phone both forget the pairing, so it won't connect again "
                                                "until it's paired again. Its music stays on it.")
                               : QStringLiteral("This computer forgets the pairing and the phone's card goes. If the phone still "
                                                "has it, it says it was unpaired the next time it looks for this computer. Its "
                                                "music stays on it."));
    QPushButton* yes = box.addButton(phone.connected ? QStringLiteral("Unpair") : QStringLiteral("Forget"),
                                     QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    // Just the destructive button unpairs; Cancel or closing the box leaves the pairing alone. The
    // page isn't updated here, as the link's change signals lead to rebuild().
    if (box.clickedButton() == yes && link_)
        link_->unpair(phone.id);
}

}
