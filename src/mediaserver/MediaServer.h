#pragma once

#include "mediaserver/ContentSource.h"
#include "mediaserver/SsdpServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace folvia {

class DLNAService;
class HttpServer;
class LibraryStore;

// The media server as the rest of the app sees it: the user's switch, what it is doing, its
// friendly name, this computer's addresses and the players seen recently. It keeps its settings
// in the library's meta table, starts and stops the HTTP server, the request handler and SSDP,
// owns the ContentDirectory update ID, and re-announces after network changes and waking.
// Lives on the GUI thread; every change signal fires only when the value changed.
class MediaServer : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { serving,
                          failed,
                          off,
                          starting };
        Kind kind = Kind::off;
        quint16 port = 0;
        QString message;
        bool operator==(const State&) const = default;
        static State serving(quint16 port) { return {Kind::serving, port, {}}; }
        static State failed(QString message) { return {Kind::failed, 0, std::move(message)}; }
    };

    struct Client {
        QString address;
        QString agent;
        QDateTime lastSeen;
        std::optional<QString> lastPlayed;
        bool operator==(const Client&) const = default;
        // The agent's product name (its first word up to a "/"), or the address.
        QString label() const;
    };

    static constexpr int maxClients = 20;

    struct Setup {
        std::shared_ptr<LibraryStore> store;
        std::filesystem::path musicRoot;
        // Makes the library's content for one start; none when nothing can be served.
        std::function<std::shared_ptr<ContentSource>()> makeContent;
        // Where the HTTP server listens and the SSDP port; tests change them.
        QHostAddress listenAddress = QHostAddress::Any;
        uint16_t ssdpPort = 1900;
        // Re-announce after address changes (netlink) and waking (logind).
        bool watchSystem = true;
        // The computer's name for the default friendly name; the pretty host name when empty.
        QString computerName;
    };

    explicit MediaServer(QObject* parent = nullptr);
    ~MediaServer() override;

    // Loads the settings and starts when switched on. Once.
    void configure(Setup setup);

    bool enabled() const { return enabled_; }
    State state() const { return state_; }
    QString name() const { return name_; }
    QStringList addresses() const { return addresses_; }
    const std::vector<Client>& clients() const { return clients_; }
    int64_t updateID() const { return updateID_; }
    QString defaultName() const;

    void setEnabled(bool on);
    void rename(const QString& name);
    // The library or its playlists changed: a new update ID, told to subscribed players.
    void libraryChanged();
    // A player seen (the request handler's and SSDP's reports arrive here on the GUI thread).
    void note(const QString& address, const QString& agent, const std::optional<QString>& played, bool searchOnly);

    // The next update ID after `id`: within 1…4,294,967,295 (the protocol's ui4), wrapping.
    static int64_t nextUpdateID(int64_t id);
    // The computer's pretty name from systemd's hostnamed, else its host name.
    static QString computerName();
    // The device icons: 48 and 120 pixels, PNG and JPEG, from the application's icon.
    static std::map<QString, QByteArray> icons();

signals:
    void enabledChanged();
    void stateChanged();
    void nameChanged();
    void addressesChanged();
    void clientsChanged();

private slots:
    void prepareForSleep(bool sleeping);

private:
    void start();
    void stopServing();
    void setState(State state);
    void setAddresses(QStringList addresses);
    void reannounce();
    void checkAddresses();
    void watchSystem();
    void saveMeta(const std::string& key, const std::string& value);
    std::optional<std::string> readMeta(const std::string& key);

    bool enabled_ = false;
    State state_;
    QString name_;
    QStringList addresses_;
    std::vector<Client> clients_;

    Setup setup_;
    bool configured_ = false;
    QString computerName_;
    int64_t updateID_ = 1;
    // Read once and kept, so a quick restart never waits on (or races) the settings' saving.
    QString uuid_;
    std::optional<std::optional<quint16>> savedPort_;
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<SsdpServer> ssdp_;
    std::shared_ptr<DLNAService> service_;
    QThreadPool saves_;  // one thread: the settings are saved in the order they were set
    QTimer announceTimer_;
    QTimer addressTimer_;
    QTimer wakeTimer_;
    QSocketNotifier* netlink_ = nullptr;
    int netlinkSocket_ = -1;
    bool watching_ = false;
};

}
