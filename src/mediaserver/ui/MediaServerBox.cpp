/*
 * Builds the settings box that drives the media server and mirrors its state. The constructor
 * makes the lasting parts once, the switch and the name row, and passes what the user does on to
 * the server. The server's signals come back to rebuild, which empties the details area and fills
 * it again from the server's present state, so the details follow what the server reports rather
 * than the click. A timer runs the same rebuild. The server is held through a QPointer that turns
 * null when it is deleted, so its uses are guarded by a null test.
 */
#include "mediaserver/ui/MediaServerBox.h"

#include "mediaserver/MediaServer.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

// The text is plain unless the caller asks otherwise, so a message or title that contains "<b>" is
// shown as those letters and not as markup.
QLabel* wrapped(const QString& words, QWidget* parent, bool secondary, Qt::TextFormat format = Qt::PlainText)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(format);
    label->setText(words);
    label->setWordWrap(true);
    label->setMinimumWidth(200);
    if (secondary)
        Look::setSecondary(label);
    return label;
}

// The holder's layout is a QHBoxLayout, which callers rely on when they cast holder->layout() to
// reach addStretch or addWidget with a stretch. Another kind of layout here would break those
// casts.
QWidget* row(QWidget* parent, int spacing)
{
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    return holder;
}

QWidget* symbolRow(const QString& symbol, const QColor& color, const QString& words, QWidget* parent)
{
    QWidget* holder = row(parent, 6);
    auto* mark = new QLabel(holder);
    mark->setPixmap(Symbols::pixmap(symbol, 16, color));
    holder->layout()->addWidget(mark);
    QLabel* label = wrapped(words, holder, false);
    // The words take the symbol's colour through this label's own copy of the palette, so no other
    // label changes.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    static_cast<QHBoxLayout*>(holder->layout())->addWidget(label, 1);
    return holder;
}

}

MediaServerBox::MediaServerBox(MediaServer* server, QWidget* parent) : QWidget(parent), server_(server)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    outer->addWidget(wrapped("Folvia can also serve your library itself, to DLNA and UPnP players and the apps that "
                             "control them \u2014 VLC, BubbleUPnP, mconnect, a WiiM, Denon HEOS or Yamaha MusicCast, many "
                             "smart TVs. They browse it by Folvia's own artists, albums, genres and playlists. Unlike the "
                             "shared folder, this works only while Folvia is open.",
                             this, true));
    auto* group = new QGroupBox(this);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(10);
    outer->addWidget(group);

    switch_ = new QCheckBox("Serve my music to DLNA players while Folvia is open", group);
    QFont bold = switch_->font();
    bold.setBold(true);
    switch_->setFont(bold);
    column->addWidget(switch_);
    // The comparison stops an echo: a switch set to what the server already has asks nothing of
    // it.
    connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
        if (server_ && on != server_->enabled())
            server_->setEnabled(on);
    });

    nameRow_ = row(group, 8);
    nameRow_->layout()->addWidget(new QLabel("Players see it as", nameRow_));
    nameField_ = new QLineEdit(nameRow_);
    nameField_->setMaximumWidth(280);
    nameRow_->layout()->addWidget(nameField_);
    rename_ = new QPushButton("Rename", nameRow_);
    nameRow_->layout()->addWidget(rename_);
    static_cast<QHBoxLayout*>(nameRow_->layout())->addStretch(1);
    column->addWidget(nameRow_);
    // Shared by Return and the button. The field's text goes to the server as typed, even when it
    // is empty or equal to the present name, since Return works while the button is hidden.
    const auto renameNow = [this] {
        if (server_)
            server_->rename(nameField_->text());
    };
    connect(nameField_, &QLineEdit::returnPressed, this, renameNow);
    connect(rename_, &QPushButton::clicked, this, renameNow);
    connect(nameField_, &QLineEdit::textChanged, this, &MediaServerBox::updateRenameButton);

    // Only what is inside this widget is thrown away by rebuild. The name row stays outside it, so
    // a name half typed survives the timer and the server's signals.
    details_ = new QWidget(group);
    detailsLayout_ = new QVBoxLayout(details_);
    detailsLayout_->setContentsMargins(0, 0, 0, 0);
    detailsLayout_->setSpacing(10);
    column->addWidget(details_);

    if (server_) {
        // Each of these changes can alter which rows are shown, so they all lead to the one full
        // rebuild. The name has its own slot because it touches only the lasting name row.
        for (auto signal : {&MediaServer::enabledChanged, &MediaServer::stateChanged, &MediaServer::addressesChanged,
                            &MediaServer::clientsChanged})
            connect(server_, signal, this, &MediaServerBox::rebuild);
        connect(server_, &MediaServer::nameChanged, this, &MediaServerBox::nameChanged);
    }
    // The players' "… ago" times move on by themselves.
    ages_.setInterval(30'000);
    // The times are worked out when the rows are made, so they move on only by making the rows
    // again, here every 30 seconds.
    connect(&ages_, &QTimer::timeout, this, &MediaServerBox::rebuild);
    ages_.start();
    // The signals tell only of later changes, so the present name and state are read once here.
    nameChanged();
    rebuild();
}

void MediaServerBox::nameChanged()
{
    if (!server_)
        return;
    nameField_->setPlaceholderText(server_->defaultName());
    nameField_->setText(server_->name());
    // Needed although setText can lead here through textChanged: that signal is silent when the
    // text stays the same. With "Den" typed over the name "Folvia", the button shows; once the
    // server is called "Den", setText changes nothing, and only this call hides the button.
    updateRenameButton();
}

void MediaServerBox::updateRenameButton()
{
    // The button shows only while there is something to rename, that is, while the field differs
    // from the server's name.
    rename_->setVisible(server_ && nameField_->text() != server_->name());
}

void MediaServerBox::rebuild()
{
    // takeAt hands over the layout item but not the widget, which still belongs to details_, so
    // both are deleted. Taking index 0 until null comes back empties the layout whatever its
    // length.
    while (QLayoutItem* item = detailsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A missing server counts as switched off, so everything below the early return may use
    // server_ without another test.
    const bool on = server_ && server_->enabled();
    {
        // Setting the switch from code must not look like a click, so its toggled signal is held
        // back until the end of this block.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(on);
    }
    nameRow_->setVisible(on);
    details_->setVisible(on);
    if (!on)
        return;

    const MediaServer::State state = server_->state();
    if (state.kind == MediaServer::State::Kind::serving) {
        detailsLayout_->addWidget(symbolRow("checkmark.circle.fill", QColor(Qt::darkGreen), "Serving on this network", details_));
        // A server may be serving with no address listed; the row is then left out, and front() is
        // not called on an empty list.
        if (!server_->addresses().isEmpty()) {
            detailsLayout_->addWidget(wrapped("Its address, for a player that asks for one: ", details_, true));
            const QString url = QStringLiteral("http://") + server_->addresses().front() + QLatin1Char(':') + QString::number(state.port) + QStringLiteral("/description.xml");
            QWidget* copyRow = row(details_, 8);
            auto* value = new QLabel(url, copyRow);
            value->setObjectName("descriptionURL");
            value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            copyRow->layout()->addWidget(value);
            auto* copy = new QPushButton("Copy", copyRow);
            // The lambda keeps its own copy of the URL, as the local one is gone by the time of a
            // click. A later rebuild deletes the button, and the connection with it.
            connect(copy, &QPushButton::clicked, copyRow, [url] { QApplication::clipboard()->setText(url); });
            copyRow->layout()->addWidget(copy);
            static_cast<QHBoxLayout*>(copyRow->layout())->addStretch(1);
            detailsLayout_->addWidget(copyRow);
        }
    } else if (state.kind == MediaServer::State::Kind::failed) {
        detailsLayout_->addWidget(symbolRow("exclamationmark.triangle.fill", QColor(255, 140, 0), state.message, details_));
    } else {
        QWidget* starting = row(details_, 6);
        auto* spinner = new QProgressBar(starting);
        // A range of 0 to 0 makes Qt show a busy bar without a percentage, as there is no progress
        // to measure. Any state other than serving and failed ends up here.
        spinner->setRange(0, 0);
        spinner->setMaximumSize(60, 12);
        spinner->setTextVisible(false);
        starting->layout()->addWidget(spinner);
        starting->layout()->addWidget(new QLabel(QStringLiteral("Starting\u2026"), starting));
        static_cast<QHBoxLayout*>(starting->layout())->addStretch(1);
        detailsLayout_->addWidget(starting);
    }
    detailsLayout_->addWidget(wrapped("Anything on this network can browse and play your whole library, read-only: DLNA "
                                      "has no passwords.",
                                      details_, true));
    detailsLayout_->addWidget(wrapped(QStringLiteral("\u2022 In VLC: View \u25B8 Playlist, then <b>Universal Plug'n'Play</b> "
                                                     "under Local Network."),
                                      details_, false, Qt::RichText));
    detailsLayout_->addWidget(wrapped(QStringLiteral("\u2022 To play on Sonos, use a controller app such as BubbleUPnP or "
                                                     "mconnect: choose Folvia as the library and a Sonos speaker as the "
                                                     "player."),
                                      details_, false));

    // With no clients the heading and its divider are left out too.
    const auto& clients = server_->clients();
    if (clients.empty())
        return;
    detailsLayout_->addWidget(Look::divider(details_, Qt::Horizontal));
    QLabel* heading = wrapped("Recently connected", details_, false);
    // The same bold font is used again for each client's name below.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    detailsLayout_->addWidget(heading);
    for (const MediaServer::Client& client : clients) {
        auto* entry = new QWidget(details_);
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        QWidget* first = row(entry, 6);
        auto* label = new QLabel(client.label(), first);
        label->setFont(bold);
        first->layout()->addWidget(label);
        auto* address = new QLabel(client.address, first);
        address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        Look::setSecondary(address);
        first->layout()->addWidget(address);
        auto* seen = new QLabel(Format::relativeDate(client.lastSeen, QDateTime::currentDateTimeUtc()), first);
        Look::setSecondary(seen);
        first->layout()->addWidget(seen);
        static_cast<QHBoxLayout*>(first->layout())->addStretch(1);
        lines->addWidget(first);
        // The second line is there only for a client that has played something; the others get a
        // single row.
        if (client.lastPlayed)
            lines->addWidget(wrapped("Last played " + *client.lastPlayed, entry, true));
        detailsLayout_->addWidget(entry);
    }
}

}
