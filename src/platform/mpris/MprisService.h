#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace folvia::platform {

// The player as MPRIS sees it: what it publishes and the commands it passes on. The app adapts
// its player to this; once that player is gone, the adapter answers "nothing plays" and
// ignores commands.
class MprisPlayer : public QObject {
    Q_OBJECT
public:
    struct Song {
        int64_t id = 0;
        QString title;
        QString artist;  // empty when the song names none
        QString album;
    };

    using QObject::QObject;

    virtual std::optional<Song> currentSong() const = 0;
    virtual bool isPlaying() const = 0;
    // The current song's length and the position in it, in seconds.
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    // The current song's cover; null without one.
    virtual QImage artwork() const = 0;

    virtual void resume() = 0;
    virtual void pause() = 0;
    virtual void togglePlayPause() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    virtual void seek(double seconds) = 0;

signals:
    // Something published may have changed: the queue, the current song, playing or loading,
    // the duration.
    void changed();
    void artworkChanged();
};

// Publishes the player on the session bus as an MPRIS media player, so desktop media keys,
// panels and lock screens can show what plays and steer it. Reads and steers the player only
// through `MprisPlayer`, which it owns.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    // The name of the app's desktop entry (folvia.desktop) without its suffix, so that panels
    // show the app's own name and icon beside what plays.
    static constexpr const char* desktopEntry = "folvia";

    MprisService(std::unique_ptr<MprisPlayer> player, QDBusConnection connection, QObject* parent = nullptr);
    ~MprisService() override;

    // Where the current song's cover is written for clients to show (as "mpris:artUrl");
    // without a folder no cover is published. The file is removed when the song changes.
    void setArtFolder(std::filesystem::path folder);
    // The cover file published now; empty when there is none.
    const std::filesystem::path& coverFile() const { return coverFile_; }

    // Registers the object and claims `serviceName`; false (and nothing registered) when the bus
    // is unreachable or the name is taken.
    bool start(const QString& serviceName = QStringLiteral("org.mpris.MediaPlayer2.folvia"));

    // What the player's interface publishes, as sent over the bus.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionMicroseconds() const;
    bool hasCurrentSong() const;

    // The remote commands. `play` and `pause` answer false when there is no current song.
    bool play();
    bool pause();
    void playPause();
    void next();
    void previous();
    void setPosition(const QString& trackID, qlonglong microseconds);
    void seekBy(qlonglong microseconds);

    // The object path naming a song in `mpris:trackid`.
    static QString trackPath(int64_t id);

signals:
    // Sent after a jump in position, as MPRIS clients expect instead of polling.
    void seeked(qlonglong microseconds);
    // A client asked to bring the app's window to the front ("Raise").
    void raiseRequested();

private:
    void publishChanges();
    void writeCover();
    void removeCover();

    std::unique_ptr<MprisPlayer> player_;
    QDBusConnection connection_;
    QString serviceName_;
    bool registered_ = false;
    // The last value sent (or first published) of each changing property of the player.
    QVariantMap published_;
    std::filesystem::path artFolder_;
    std::filesystem::path coverFile_;
    int64_t coverSong_ = 0;
    int coverSerial_ = 0;
};

}
