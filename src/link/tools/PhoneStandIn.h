#pragma once

#include "link/LinkConnection.h"
#include "link/LinkPeer.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// A stand-in for the companion phone app: keeps its songs and playlists in a folder, pairs
// (showing the four-digit code), connects with its key, reports, answers playlist and file
// requests and carries out a sync plan. The folder holds "phone.json" (its ID, model and its
// keys, mode 0600), "songs.json" (what it holds), "playlists.json" and "songs/".
class PhoneStandIn : public QObject {
    Q_OBJECT
public:
    struct Song {
        PhoneReport::Song song;
        std::string file;  // in songs/
    };

    explicit PhoneStandIn(std::filesystem::path folder, QObject* parent = nullptr);
    ~PhoneStandIn() override;

    const std::string& phoneID() const { return phoneID_; }
    const std::string& model() const { return model_; }
    void setIdentity(std::string phoneID, std::string model);

    // --- Pairing -----------------------------------------------------------------------------
    // Pairs with the computer's pairing listener. `code` gets the four digits to compare;
    // `done` whether the computer accepted (the key is then kept) and, when not, why.
    void pair(const std::string& host, uint16_t port, std::function<void(std::string)> code,
              std::function<void(bool, QString)> done);

    // --- A paired connection -------------------------------------------------------------------
    // Connects with the key kept for `computerID` (the only one kept when empty) and says hello; then
    // reports, answers requests and runs sync plans until the connection ends.
    void connectTo(const std::string& host, uint16_t port, const std::string& computerID = {});
    void disconnect();
    bool connected() const { return peer_ && !peer_->closed(); }
    // The paired connection; null when there is none.
    LinkPeer* peer() const { return peer_; }
    bool hasKey(const std::string& computerID = {}) const;
    // Sends a report now.
    void report();
    // Says goodbye "unpaired", forgets the key, and disconnects.
    void unpair();

    // --- The songs it holds --------------------------------------------------------------------
    std::vector<Song> songs() const { return songs_; }
    // Copies a song file in, taking its names from its tags.
    void addSong(const std::filesystem::path& file);
    std::vector<LinkPlaylist> playlists() const { return playlists_; }
    void setPlaylists(std::vector<LinkPlaylist> playlists);
    std::optional<std::vector<LinkFavorite>> favorites;
    std::filesystem::path fileOf(const Song& song) const { return folder_ / "songs" / song.file; }

    // Events for a person or a test.
    std::function<void()> welcomed;
    std::function<void(QString reason)> saidGoodbye;
    std::function<void(QString why)> closed;
    std::function<void(const LinkSyncProgress&)> syncDone;
    std::function<void(const LinkMessage&)> received;

private:
    void load();
    void save() const;
    void route(const LinkMessage& message);
    void runPlan(SyncPlan plan);
    void fetchNext();
    void endPlan(std::optional<std::string> failure);
    PhoneReport makeReport() const;

    std::filesystem::path folder_;
    std::string phoneID_;
    std::string model_ = "iPhone17,1";
    std::map<std::string, QByteArray> keys_;  // computer ID → key
    std::vector<Song> songs_;
    std::vector<LinkPlaylist> playlists_;
    QPointer<LinkPeer> peer_;

    struct Plan {
        SyncPlan plan;
        size_t next = 0;
        int64_t added = 0;
        int64_t removed = 0;
        int64_t toRemove = 0;
        bool cancelled = false;
        std::vector<std::string> failed;
    };
    std::optional<Plan> plan_;
};

}
