/*
 * Publishes the player on D-Bus as an MPRIS media player. Remote calls land on two adaptors
 * parented to one context object and are passed to MprisService, which queries or steers the
 * MprisPlayer it was given. In the other direction, the player's signals lead to publishChanges,
 * which compares the present values with the last ones sent and broadcasts the difference. Artwork
 * is written to a PNG file first, so that the metadata can point to it. Nothing is broadcast until
 * start has registered both the object and the name.
 */
#include "platform/mpris/MprisService.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QUrl>

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <cmath>

namespace folvia::platform {

namespace {

constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

qlonglong toMicroseconds(double seconds)
{
    // MPRIS counts time in whole microseconds; rounding keeps a value such as 1.1 s at 1100000
    // even if the product falls a hair below it.
    return qlonglong(std::llround(seconds * 1e6));
}

}

// The object that answers remote calls; it needs QDBusContext so a refused command can
// answer with an error instead of a silent success.
class MprisContext : public QObject, public QDBusContext {
    Q_OBJECT
public:
    // The service is the QObject parent, so the context and the adaptors parented to it go when
    // the service goes.
    explicit MprisContext(MprisService* service) : QObject(service), service(service) {}
    MprisService* service;
};

// Answers the application-level interface. The values are fixed, so none of them needs a change
// signal, and Raise only emits the service's signal for the app to act on.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisContext* context) : QDBusAbstractAdaptor(context), context_(context) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Folvia"); }
    QString desktopEntry() const { return QString::fromLatin1(MprisService::desktopEntry); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }
public slots:
    void Raise() { emit context_->service->raiseRequested(); }
    // Quit(): declared unsupported by CanQuit, so it does nothing.
    void Quit() {}

private:
    MprisContext* context_;
};

// Answers the player interface. Getters read the service afresh on each call and nothing is cached
// here. The properties have no WRITE accessor, so clients can read them, Rate and Volume included,
// but not set them.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(double Volume READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ always)
    Q_PROPERTY(bool CanGoPrevious READ always)
    Q_PROPERTY(bool CanPlay READ hasSong)
    Q_PROPERTY(bool CanPause READ hasSong)
    Q_PROPERTY(bool CanSeek READ hasSong)
    Q_PROPERTY(bool CanControl READ always)
public:
    explicit MprisPlayerAdaptor(MprisContext* context) : QDBusAbstractAdaptor(context), context_(context)
    {
        // Automatic relaying would look for signals on the parent, which is the context. Seeked
        // comes from the service instead, so it is connected by hand.
        setAutoRelaySignals(false);
        connect(context->service, &MprisService::seeked, this, &MprisPlayerAdaptor::Seeked);
    }
    QString playbackStatus() const { return service()->playbackStatus(); }
    double rate() const { return 1.0; }
    QVariantMap metadata() const { return service()->metadata(); }
    qlonglong position() const { return service()->positionMicroseconds(); }
    bool always() const { return true; }
    bool hasSong() const { return service()->hasCurrentSong(); }

public slots:
    void Play() { refuseUnless(service()->play()); }
    void Pause() { refuseUnless(service()->pause()); }
    void PlayPause() { service()->playPause(); }
    void Next() { service()->next(); }
    void Previous() { service()->previous(); }
    // Stop() and OpenUri(uri): part of the interface, but the player offers neither.
    void Stop() {}
    void Seek(qlonglong Offset) { service()->seekBy(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
    {
        service()->setPosition(TrackId.path(), Position);
    }
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong Position);

private:
    MprisService* service() const { return context_->service; }
    void refuseUnless(bool done)
    {
        // An error reply needs a D-Bus message to answer, so a call made from inside the process
        // gets none.
        if (!done && context_->calledFromDBus())
            context_->sendErrorReply(QDBusError::Failed, QStringLiteral("Nothing to play."));
    }
    MprisContext* context_;
};

MprisService::MprisService(std::unique_ptr<MprisPlayer> player, QDBusConnection connection, QObject* parent)
    : QObject(parent), player_(std::move(player)), connection_(std::move(connection))
{
    // Without a player the service still works: it reports a stopped player with no song, and the
    // commands do nothing.
    if (!player_)
        return;
    connect(player_.get(), &MprisPlayer::changed, this, &MprisService::publishChanges);
    // The cover is written before publishing, so the metadata that is compared and sent already
    // holds the new file's address.
    connect(player_.get(), &MprisPlayer::artworkChanged, this, [this] {
        writeCover();
        publishChanges();
    });
}

MprisService::~MprisService()
{
    // This comes before the registration check because setArtFolder can write a cover even when
    // start was never called or failed.
    removeCover();
    if (!registered_)
        return;
    connection_.unregisterObject(QString::fromLatin1(objectPath));
    connection_.unregisterService(serviceName_);
}

bool MprisService::start(const QString& serviceName)
{
    // A second start is refused while the first stands. After a failed one it can be tried again,
    // since both failure paths undo what they set up.
    if (registered_ || !connection_.isConnected())
        return false;
    auto* context = new MprisContext(this);
    // Qt finds adaptors as children of the registered object, so these need no pointer of their
    // own, and deleting the context on failure takes them along.
    new MprisRootAdaptor(context);
    new MprisPlayerAdaptor(context);
    if (!connection_.registerObject(QString::fromLatin1(objectPath), context)) {
        delete context;
        return false;
    }
    // The name is claimed last, so a client that sees it appear finds the object already
    // registered.
    if (!connection_.registerService(serviceName)) {
        connection_.unregisterObject(QString::fromLatin1(objectPath));
        delete context;
        return false;
    }
    serviceName_ = serviceName;
    registered_ = true;
    // `published_` is still empty here, so this call records the starting values and sends no
    // signal.
    publishChanges();
    return true;
}

void MprisService::setArtFolder(std::filesystem::path folder)
{
    artFolder_ = std::move(folder);
    // Removes a cover written to the previous folder too, because `coverFile_` holds the path it
    // was written to, not just a name.
    writeCover();
    publishChanges();
}

void MprisService::removeCover()
{
    if (coverFile_.empty())
        return;
    // A file that can't be deleted is no reason to fail; the path is cleared regardless, so
    // metadata stops offering it.
    std::error_code ignored;
    std::filesystem::remove(coverFile_, ignored);
    coverFile_.clear();
}

void MprisService::writeCover()
{
    // The old cover goes first, so each early return below leaves the service with no cover
    // instead of an outdated one.
    removeCover();
    std::optional<MprisPlayer::Song> song = player_ ? player_->currentSong() : std::nullopt;
    if (artFolder_.empty() || !song)
        return;
    const QImage artwork = player_->artwork();
    if (artwork.isNull())
        return;
    // Encoding happens in memory, so an image that can't be saved as PNG leaves no file behind.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!artwork.save(&buffer, "PNG"))
        return;
    // A new name for every cover: clients cache what they fetched by its address.
    std::filesystem::path file = artFolder_ / ("cover-" + std::to_string(++coverSerial_) + ".png");
    try {
        std::filesystem::create_directories(artFolder_);
        writeFileAtomically(file, std::string(png.constData(), size_t(png.size())));
    } catch (const std::exception&) {
        logFailure(lcPlatform(), "Couldn't write the cover for the desktop's media controls");
        // Without a cover file clients show their own placeholder.
        return;
    }
    // Set only after the write succeeded; until then metadata offers no address. The song's ID is
    // kept so that metadata can tell whose cover it is.
    coverFile_ = file;
    coverSong_ = song->id;
}

bool MprisService::hasCurrentSong() const
{
    return player_ && player_->currentSong().has_value();
}

QString MprisService::playbackStatus() const
{
    if (player_ && player_->isPlaying())
        return QStringLiteral("Playing");
    return hasCurrentSong() ? QStringLiteral("Paused") : QStringLiteral("Stopped");
}

// Adding one before negating keeps the lowest 64-bit ID from overflowing: -1 becomes "n0" and -5
// becomes "n4". The "n" keeps these apart from the paths of positive IDs.
QString MprisService::trackPath(int64_t id)
{
    // Object path elements allow only [A-Za-z0-9_], so a negative ID spells its sign.
    QString number = id < 0 ? QStringLiteral("n%1").arg(-(id + 1)) : QString::number(id);
    return QStringLiteral("/org/folvia/Track/") + number;
}

QVariantMap MprisService::metadata() const
{
    std::optional<MprisPlayer::Song> song = player_ ? player_->currentSong() : std::nullopt;
    // MPRIS reserves this path for the absence of a track, so clients still get a valid track ID.
    if (!song)
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(noTrack))}};
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPath(song->id))));
    // A length that isn't positive is left out, so clients don't take the song for one of zero
    // length.
    if (player_->duration() > 0)
        map.insert(QStringLiteral("mpris:length"), toMicroseconds(player_->duration()));
    map.insert(QStringLiteral("xesam:title"), song->title);
    if (!song->artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{song->artist});
    map.insert(QStringLiteral("xesam:album"), song->album);
    // The song can change before its artwork does. Comparing IDs keeps the previous song's cover
    // from being shown with the new title in between.
    if (!coverFile_.empty() && coverSong_ == song->id)
        map.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(QString::fromStdString(coverFile_.string())).toString());
    return map;
}

qlonglong MprisService::positionMicroseconds() const
{
    return player_ ? toMicroseconds(player_->currentTime()) : 0;
}

bool MprisService::play()
{
    if (!hasCurrentSong())
        return false;
    player_->resume();
    return true;
}

bool MprisService::pause()
{
    if (!hasCurrentSong())
        return false;
    player_->pause();
    return true;
}

void MprisService::playPause()
{
    if (player_)
        player_->togglePlayPause();
}

void MprisService::next()
{
    if (player_)
        player_->next();
}

void MprisService::previous()
{
    if (player_)
        player_->previous();
}

void MprisService::setPosition(const QString& trackID, qlonglong microseconds)
{
    // Clients name the song they mean, so a request that raced a song change is dropped,
    // and positions outside the song are ignored as MPRIS asks.
    if (!hasCurrentSong() || trackID != trackPath(player_->currentSong()->id))
        return;
    // Both ends are allowed: in a 200 s song 200000000 is accepted and 200000001 is dropped.
    if (microseconds < 0 || microseconds > toMicroseconds(player_->duration()))
        return;
    player_->seek(double(microseconds) / 1e6);
    // The position is read back from the player, so clients learn where it ended up, not what was
    // asked for.
    emit seeked(positionMicroseconds());
}

void MprisService::seekBy(qlonglong microseconds)
{
    if (!hasCurrentSong())
        return;
    double target = player_->currentTime() + double(microseconds) / 1e6;
    // Going past the end means the next song, as MPRIS defines it: at 170 s of 180 s, +15 s skips
    // ahead. Going back past the start stops at 0 instead.
    if (target > player_->duration()) {
        player_->next();
        return;
    }
    player_->seek(std::max(target, 0.0));
    emit seeked(positionMicroseconds());
}

void MprisService::publishChanges()
{
    if (!registered_)
        return;
    // Position is left out because it changes all the time while playing; clients count on from
    // the last one and are told of jumps by Seeked.
    const QVariantMap current = {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanPlay"), hasCurrentSong()},
        {QStringLiteral("CanPause"), hasCurrentSong()},
        {QStringLiteral("CanSeek"), hasCurrentSong()},
    };
    QVariantMap& sent = published_;
    QVariantMap changed;
    for (auto it = current.begin(); it != current.end(); ++it) {
        auto old = sent.constFind(it.key());
        if (old == sent.constEnd() || old.value() != it.value())
            changed.insert(it.key(), it.value());
    }
    if (sent.isEmpty()) {
        // The first values are what clients read on connecting; nothing has changed yet.
        sent = current;
        return;
    }
    if (changed.isEmpty())
        return;
    // Merged before sending, so a later call compares against these values and doesn't send them
    // twice.
    for (auto it = changed.begin(); it != changed.end(); ++it)
        sent.insert(it.key(), it.value());
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the new values and the names of properties that changed
    // without a value; the last list is empty because the values are all sent along.
    signal << QString::fromLatin1(playerInterface) << changed << QStringList{};
    connection_.send(signal);
}

}

#include "MprisService.moc"
