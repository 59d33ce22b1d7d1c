/*
 * Runs the media server's life: loads its settings, brings up the content, the DLNA service, the
 * HTTP server and discovery, and takes them down again. `configure` comes first, as it supplies
 * the store and the content factory that `start` needs; from then on `setEnabled` switches serving
 * on and off. Requests arrive on other threads and are reported back to this object's thread,
 * where the list of players is kept. Settings are read directly but written on a background pool,
 * and timers plus system notices lead to fresh announcements when addresses change or the machine
 * wakes.
 */
#include "mediaserver/MediaServer.h"

#include "mediaserver/DLNAService.h"
#include "mediaserver/HttpServer.h"
#include "platform/Log.h"
#include "store/LibraryStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QThreadPool>
#include <QUuid>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace folvia {

namespace {

// The largest value an unsigned 32-bit number holds; update IDs run from 1 to this and then wrap.
constexpr int64_t maxUpdateID = 4'294'967'295;

// Reads a whole decimal number or nothing: "+8200" gives 8200, while "", "12a", " 12" and a value
// too large for int64_t give none. A minus sign is accepted, so callers check the range
// themselves.
std::optional<int64_t> decimal(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    const char* begin = text->data();
    const char* end = begin + text->size();
    // from_chars takes no leading plus, so it is stepped over here.
    if (*begin == '+')
        ++begin;
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

QString appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("2") : version;
}

QString serverText()
{
    // Keeps major and minor only: "6.8.0-45-generic" gives "6.8", and "6.8-rc1" gives "6.8" too
    // because the minor part is cut at its dash.
    const QStringList kernel = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    const QString osVersion = kernel.size() >= 2 ? kernel[0] + QLatin1Char('.') + kernel[1].section(QLatin1Char('-'), 0, 0)
                                                 : QStringLiteral("0.0");
    return QStringLiteral("Linux/") + osVersion + QStringLiteral(" UPnP/1.0 DLNADOC/1.50 Folvia/") + appVersion();
}

}

QString MediaServer::Client::label() const
{
    // The first word of the agent up to its slash, so "Player/1.2 (Linux)" shows as "Player"; an
    // agent that yields nothing falls back to the address.
    const QString word = agent.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QString product = word.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    return product.isEmpty() ? address : product;
}

MediaServer::MediaServer(QObject* parent) : QObject(parent)
{
    // One thread makes the saves run in the order they were queued, so the last value set for a
    // key is the one that stays stored.
    saves_.setMaxThreadCount(1);
    // 900'000 ms is 15 minutes between repeated announcements.
    announceTimer_.setInterval(900'000);
    connect(&announceTimer_, &QTimer::timeout, this, &MediaServer::reannounce);
    // Single shot, and started again by each notice: a burst of address changes ends in one check,
    // two seconds after the last.
    addressTimer_.setSingleShot(true);
    addressTimer_.setInterval(2000);
    connect(&addressTimer_, &QTimer::timeout, this, &MediaServer::checkAddresses);
    wakeTimer_.setSingleShot(true);
    wakeTimer_.setInterval(5000);
    connect(&wakeTimer_, &QTimer::timeout, this, &MediaServer::reannounce);
}

MediaServer::~MediaServer()
{
    // Stopping comes before the wait, so that no request is still being served while the queued
    // saves are written out.
    stopServing();
    saves_.waitForDone();
    if (netlinkSocket_ >= 0)
        ::close(netlinkSocket_);
}

int64_t MediaServer::nextUpdateID(int64_t id)
{
    // 7 gives 8; the maximum, and anything outside the range such as 0, gives 1.
    return id < 1 || id >= maxUpdateID ? 1 : id + 1;
}

QString MediaServer::computerName()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.hostname1"),
                                                       QStringLiteral("/org/freedesktop/hostname1"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    // Blocks the calling thread for at most a second. A failed call, an empty reply and a blank
    // pretty name all go on to the plain host name, and an empty one of those to "Linux".
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 1000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QString pretty = reply.arguments().front().value<QDBusVariant>().variant().toString().trimmed();
        if (!pretty.isEmpty())
            return pretty;
    } else {
        qCDebug(lcMediaServer) << "No pretty host name from hostnamed:" << reply.errorMessage();
    }
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("Linux") : host;
}

std::map<QString, QByteArray> MediaServer::icons()
{
    std::map<QString, QByteArray> made;
    // Pixmaps need a GUI application; without one, as in a console program, the server simply has
    // no icons.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return made;
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        return made;
    for (const int size : {48, 120}) {
        // QIcon may return a pixmap smaller than asked, or larger on a high-density screen, so the
        // image is scaled to exactly the size its file name states.
        const QImage image = icon.pixmap(size, size).toImage().scaled(size, size).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        QByteArray png;
        QBuffer pngBuffer(&png);
        pngBuffer.open(QIODevice::WriteOnly);
        if (QImageWriter(&pngBuffer, "png").write(image))
            made[QString::number(size) + QStringLiteral(".png")] = png;
        // JPEG has no transparency: the icon goes on white.
        QImage flat(image.size(), QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so the fill must come before the drawing.
        flat.fill(Qt::white);
        // The temporary painter ends with this statement, so the drawing is finished before the
        // image is written.
        QPainter(&flat).drawImage(0, 0, image);
        QByteArray jpeg;
        QBuffer jpegBuffer(&jpeg);
        jpegBuffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&jpegBuffer, "jpeg");
        writer.setQuality(90);
        if (writer.write(flat))
            made[QString::number(size) + QStringLiteral(".jpg")] = jpeg;
    }
    return made;
}

QString MediaServer::defaultName() const
{
    return QStringLiteral("Folvia on ") + (computerName_.isEmpty() ? QStringLiteral("Linux") : computerName_);
}

std::optional<std::string> MediaServer::readMeta(const std::string& key)
{
    if (!setup_.store)
        return std::nullopt;
    // A failed read is logged and then looks to the caller like a setting that was never stored.
    try {
        return setup_.store->meta(key);
    } catch (...) {
        logFailure(lcMediaServer(), "Reading the media server's setting " + key);
        return std::nullopt;
    }
}

void MediaServer::saveMeta(const std::string& key, const std::string& value)
{
    if (!setup_.store)
        return;
    // The task takes copies of the store handle, key and value, so it touches no member of this
    // object from the pool's thread.
    saves_.start([store = setup_.store, key, value] {
        attempt(lcMediaServer(), "Saving the media server's setting " + key, [&] { store->setMeta(key, value); });
    });
}

void MediaServer::configure(Setup setup)
{
    // The first setup wins; later calls change nothing.
    if (configured_)
        return;
    configured_ = true;
    setup_ = std::move(setup);
    computerName_ = setup_.computerName.isEmpty() ? computerName() : setup_.computerName;
    const auto storedName = readMeta("dlnaName");
    const QString name = storedName ? QString::fromStdString(*storedName).trimmed() : QString();
    name_ = name.isEmpty() ? defaultName() : name;
    emit nameChanged();
    const auto stored = decimal(readMeta("dlnaUpdateID"));
    // A missing, unreadable or out-of-range ID counts as 1, which `start` then raises to 2.
    updateID_ = stored && *stored >= 1 && *stored <= maxUpdateID ? *stored : 1;
    // Exactly "1" means on; a missing setting leaves the server off.
    const bool on = readMeta("dlnaEnabled") == std::optional<std::string>("1");
    if (on != enabled_) {
        enabled_ = on;
        emit enabledChanged();
    }
    // Comes after the name and update ID are loaded, since `start` hands both to the service.
    if (enabled_)
        start();
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &MediaServer::stopServing);
}

void MediaServer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    emit enabledChanged();
    // Saved before the start is tried, so a server that fails to start remains enabled and is
    // tried again at the next launch.
    saveMeta("dlnaEnabled", on ? "1" : "0");
    if (on)
        start();
    else
        stopServing();
}

void MediaServer::rename(const QString& wanted)
{
    const QString trimmed = wanted.trimmed();
    const QString name = trimmed.isEmpty() ? defaultName() : trimmed;
    if (name != name_) {
        name_ = name;
        emit nameChanged();
    }
    // Stores what was typed, not the default: a cleared name is saved as empty, and `configure`
    // then makes the default anew from the computer's name of that time.
    saveMeta("dlnaName", trimmed.toStdString());
    if (service_)
        service_->setName(name_);
    if (ssdp_) {
        ssdp_->refreshInterfaces();
        ssdp_->announce();
    }
}

void MediaServer::libraryChanged()
{
    // Players see the update ID only while the server serves, and each start announces a new
    // one above the stored one. Off, a change has nothing to tell and nothing to store: an
    // import changes the library every few seconds, and each stored ID would be a write into
    // the library beside the import's own.
    if (!service_)
        return;
    updateID_ = nextUpdateID(updateID_);
    if (service_) {
        // The new ID is set before the change is reported, so that the event doesn't go out ahead
        // of it.
        service_->setUpdateID(updateID_);
        service_->events().changed(QStringLiteral("ContentDirectory"));
    }
    saveMeta("dlnaUpdateID", std::to_string(updateID_));
}

void MediaServer::setState(State state)
{
    if (state == state_)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

void MediaServer::setAddresses(QStringList addresses)
{
    if (addresses == addresses_)
        return;
    addresses_ = std::move(addresses);
    emit addressesChanged();
}

// Brings the parts up in the order they depend on each other: identity, content, service, HTTP
// port, then discovery, which has to tell players that port. `http_` marks a running server and is
// set once a port is held, so a start that failed earlier can be repeated.
void MediaServer::start()
{
    // Everything below runs on the GUI thread without waiting on another start, so two starts
    // never overlap and never leave two servers or a port held.
    if (!setup_.store || !setup_.makeContent || http_)
        return;
    setState({State::Kind::starting, 0, {}});

    // Players recognise a server by its UUID, so it is created once, stored, and kept in memory
    // across stops and starts.
    if (uuid_.isEmpty()) {
        uuid_ = QString::fromStdString(readMeta("dlnaUUID").value_or(std::string())).trimmed();
        if (uuid_.isEmpty()) {
            uuid_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
            saveMeta("dlnaUUID", uuid_.toStdString());
        }
    }
    const QString uuid = uuid_;
    // Two levels of optional: the outer one empty means the setting hasn't been read yet, the
    // inner one empty means it was read and held no usable port.
    if (!savedPort_) {
        const auto stored = decimal(readMeta("dlnaPort"));
        savedPort_ = stored && *stored > 0 && *stored <= 65535 ? std::optional<quint16>(quint16(*stored)) : std::nullopt;
    }
    const std::optional<quint16> saved = *savedPort_;
    const QString server = serverText();
    // Changes made while the server was off were not counted, so each start moves the ID on to
    // make players drop what they remember.
    updateID_ = nextUpdateID(updateID_);
    saveMeta("dlnaUpdateID", std::to_string(updateID_));

    std::shared_ptr<ContentSource> content;
    try {
        content = setup_.makeContent();
    } catch (...) {
        logFailure(lcMediaServer(), "Preparing the library for players");
    }
    // Reached with no content both when the factory threw and when it returned nothing.
    if (!content) {
        setState(State::failed(QStringLiteral("Folvia couldn't read the library to serve it.")));
        return;
    }
    std::set<QString> hostNames;
    // A host called "den" is entered as "den" and "den.local"; an empty host name adds neither.
    for (const QString& host : {QSysInfo::machineHostName().toLower()})
        if (!host.isEmpty()) {
            hostNames.insert(host);
            hostNames.insert(host + QStringLiteral(".local"));
        }
    service_ = DLNAService::make({.content = content,
                                  .musicRoot = setup_.musicRoot,
                                  .icons = icons(),
                                  .uuid = uuid,
                                  .version = appVersion(),
                                  .name = name_,
                                  .updateID = updateID_,
                                  .hostNames = hostNames,
                                  .eventTiming = {}});
    service_->setOnRequest([this](const QString& address, const QString& agent, const std::optional<QString>& played,
                                  bool searchOnly) {
        // Requests are handled on the HTTP server's threads, while `clients_` belongs to this
        // object's thread. The values are captured by copy because the references are gone by the
        // time a queued call runs.
        QMetaObject::invokeMethod(this, [=, this] { note(address, agent, played, searchOnly); });
    });

    std::optional<quint16> port;
    // Up to six tries: the saved port first, if there is one, then random ports from 49152 to
    // 65000, as the upper bound is exclusive.
    for (int attempt = 1; attempt <= 6 && !port; ++attempt) {
        const quint16 wanted =
            attempt == 1 && saved ? *saved : quint16(QRandomGenerator::system()->bounded(49152, 65001));
        // Made anew for each try because an HttpServer can be started only once. The handlers hold
        // their own share of the service, which keeps it alive while a request uses it.
        auto http = std::make_unique<HttpServer>(server, [service = service_](const HttpRequest& request) {
            return service->handle(request);
        });
        // Players gone for a while: the library lists kept for them go until one comes back.
        http->setOnRest([content] { content->rest(); });
        // Like the rest callback, this has to be set before `start`.
        http->setQuickHandler([service = service_](const HttpRequest& request) { return service->quick(request); });
        QString error;
        port = http->start(wanted, setup_.listenAddress, &error);
        if (port)
            http_ = std::move(http);
        else
            qCInfo(lcMediaServer) << "Could not listen on port" << wanted << ":" << error;
    }
    if (!port) {
        // Without a service, `libraryChanged` treats the server as off.
        service_.reset();
        setState(State::failed(QStringLiteral("Folvia couldn't open a port for players to connect to.")));
        return;
    }
    // Also true when no port was saved. If 50000 was saved but taken and 51234 was opened, 51234
    // is stored and tried first next time.
    if (port != saved) {
        savedPort_ = port;
        saveMeta("dlnaPort", std::to_string(*port));
    }

    auto ssdp = std::make_unique<SsdpServer>(
        SsdpServer::Config{.uuid = uuid, .httpPort = *port, .server = server, .multicast = true, .port = setup_.ssdpPort});
    ssdp->onSearch = [this](const QString& address, const QString& agent) {
        // A search alone is noted as such: it refreshes a player already listed but doesn't add
        // one.
        QMetaObject::invokeMethod(this, [=, this] { note(address, agent, std::nullopt, true); });
    };
    try {
        ssdp->start();
        // Kept only after its start succeeded, so `rename` and `reannounce`, which test this
        // pointer, don't use a discovery server that isn't running.
        ssdp_ = std::move(ssdp);
        setState(State::serving(*port));
    } catch (const std::system_error& error) {
        logFailure(lcMediaServer(), "Starting discovery");
        setState(State::failed(QStringLiteral("Players can't find Folvia on the network: ") + QString::fromLocal8Bit(std::strerror(error.code().value()))));
    }
    // The list that `checkAddresses` later compares against.
    QStringList addresses;
    for (const DLNAInterface& interface : DLNAInterface::current())
        addresses << interface.text;
    setAddresses(addresses);
    announceTimer_.start();
    if (setup_.watchSystem)
        watchSystem();
}

void MediaServer::stopServing()
{
    // Taken down roughly in reverse: events and discovery first, then HTTP, whose stop waits for
    // handlers under way, and the service last. Each part is tested, so calling this with nothing
    // running, or twice, is harmless.
    if (service_)
        service_->events().stop();
    if (ssdp_) {
        ssdp_->stop();
        ssdp_.reset();
    }
    if (http_) {
        http_->stop();
        http_.reset();
    }
    service_.reset();
    announceTimer_.stop();
    addressTimer_.stop();
    wakeTimer_.stop();
    setState({});
}

void MediaServer::reannounce()
{
    if (!ssdp_)
        return;
    // Interfaces are looked up again first, so that the announcement goes out on those present
    // now.
    ssdp_->refreshInterfaces();
    ssdp_->announce();
}

void MediaServer::checkAddresses()
{
    // The system watch outlives a stop, so a notice may arrive while nothing is served.
    if (!http_)
        return;
    QStringList now;
    for (const DLNAInterface& interface : DLNAInterface::current())
        now << interface.text;
    // Compared as sets: the same addresses listed in another order are no change and cause no
    // announcement.
    const QSet<QString> a(now.begin(), now.end());
    const QSet<QString> b(addresses_.begin(), addresses_.end());
    if (a == b)
        return;
    setAddresses(now);
    reannounce();
}

void MediaServer::watchSystem()
{
    // Set up once for the object's lifetime and kept through stops, so that a later start doesn't
    // watch twice.
    if (watching_)
        return;
    watching_ = true;
    // Address changes: the kernel's route messages about interface addresses.
    netlinkSocket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (netlinkSocket_ >= 0 && ::bind(netlinkSocket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
        netlink_ = new QSocketNotifier(netlinkSocket_, QSocketNotifier::Read, this);
        connect(netlink_, &QSocketNotifier::activated, this, [this] {
            char buffer[8192];
            // The messages' content is not needed, as the check reads the addresses afresh, but
            // they must be drained: the notifier fires again while data remains.
            while (::recv(netlinkSocket_, buffer, sizeof buffer, 0) > 0) {
            }
            addressTimer_.start();
        });
    } else {
        qCWarning(lcMediaServer) << "Network changes won't be noticed:" << std::strerror(errno);
    }
    // Waking from sleep: logind says PrepareForSleep(false).
    if (!QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                              QStringLiteral("org.freedesktop.login1.Manager"),
                                              QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool))))
        qCDebug(lcMediaServer) << "Waking from sleep won't be noticed: no system bus";
}

void MediaServer::prepareForSleep(bool sleeping)
{
    // The signal comes with true before sleeping, which needs no action. After waking, the
    // announcement waits five seconds, giving the network time to return.
    if (!sleeping)
        wakeTimer_.start();
}

void MediaServer::note(const QString& address, const QString& agent, const std::optional<QString>& played, bool searchOnly)
{
    if (address.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The player noted goes first, so that among equal times (the clock's resolution) the one
    // seen last stays in front and a newcomer is never the one cut.
    const auto found = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.address == address; });
    if (found != clients_.end()) {
        found->lastSeen = now;
        // A search's agent only fills a blank: a player known by the agent of its real requests
        // keeps that one, while a real request replaces whatever is there.
        if (!agent.isEmpty() && (!searchOnly || found->agent.isEmpty()))
            found->agent = agent;
        // A request that played nothing leaves the last played title standing.
        if (played)
            found->lastPlayed = played;
        // Moves the player to the front and keeps the others in order: noting C in A, B, C gives
        // C, A, B.
        std::rotate(clients_.begin(), found, found + 1);
    } else if (!searchOnly) {
        clients_.insert(clients_.begin(), {address, agent, now, played});
    }
    // Has to be a stable sort, or players with equal times could lose the order just set.
    std::stable_sort(clients_.begin(), clients_.end(), [](const Client& a, const Client& b) { return a.lastSeen > b.lastSeen; });
    // The list is newest first by now, so the cut drops those seen longest ago.
    if (clients_.size() > size_t(maxClients))
        clients_.resize(size_t(maxClients));
    emit clientsChanged();
}

}
