#pragma once

#include "app/PartyToast.h"
#include "app/PlaybackSetup.h"
#include "store/Records.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace folvia {

class LibraryController;
class NoticeBoard;
class Player;
namespace platform {
class MprisService;
}

// Playing, living on the GUI thread: the player with its queue and party, its publication on
// the desktop (MPRIS), the party notice and whether Now Playing is on screen. The player lives
// as long as the app; with a library, the remembered queue and place come back at start and
// are written at quit.
//
// Every observed field has a change signal that fires only when the value differs.
//
// It reads songs from the library's store and raises the notice board's plays version when a
// play is recorded, both handed to it.
class PlaybackController : public QObject {
    Q_OBJECT
public:
    // Makes the player; wire() then connects it to the library.
    PlaybackController(LibraryController& library, NoticeBoard& notices, PlaybackSetup setup);
    ~PlaybackController() override;

    // Brings back the remembered queue, writes it at quit and records every play.
    void wire();

    Player* player() const { return player_.get(); }
    // The MPRIS publication of the player; absent without a session bus or when its name
    // could not be claimed.
    platform::MprisService* mpris() const { return mpris_.get(); }

    // The songs of an album in the store's order (empty without a store or on failure),
    // handed to `done` on the GUI thread.
    void tracks(const AlbumSummary& album, std::function<void(std::vector<Track>)> done);
    // Plays an album from its first song, or shuffled.
    void play(const AlbumSummary& album, bool shuffled);
    // Queues an album right after the current song, or at the end.
    void queue(const AlbumSummary& album, bool next);
    // Plays the songs with these IDs from the one with ID `from`; while a party runs that song
    // joins the party queue instead (right after the current song when Alt is held).
    void play(const std::vector<int64_t>& songIDs, int64_t from);
    // Adds songs to the party queue and tells where they landed in the party notice.
    void queueForParty(const std::vector<Track>& songs, bool next);

    // The toolbar's party button: starts a party, shows its queue, or asks whether it is over.
    void partyButton();
    // The Controls menu's party item: starts a party, or asks whether it is over.
    void partyCommand();
    // Ends the running party as ended by the host (the answer "Yes" to "Is the party over?").
    void endPartyByHost();
    // The Party Queue panel reports whether it is on screen; the party button asks it.
    void setPartyPanelVisible(bool visible) { partyPanelVisible_ = visible; }
    // Asks the window to show the Party Queue panel (partyPanelRequested).
    void showPartyPanel() { emit partyPanelRequested(); }

    bool showingNowPlaying() const { return showingNowPlaying_; }
    void setShowingNowPlaying(bool value);
    const std::optional<PartyToast>& partyToast() const { return partyToast_; }
    void setPartyToast(std::optional<PartyToast> value);
    bool confirmingPartyEnd() const { return confirmingPartyEnd_; }
    void setConfirmingPartyEnd(bool value);

signals:
    // The Party Queue panel should be shown and brought forward.
    void partyPanelRequested();
    void showingNowPlayingChanged();
    void partyToastChanged();
    void confirmingPartyEndChanged();

private:
    QString whereabouts(const Track& song) const;

    LibraryController& library_;
    NoticeBoard& notices_;
    PlaybackSetup setup_;
    std::shared_ptr<Player> player_;
    std::shared_ptr<platform::MprisService> mpris_;
    bool partyPanelVisible_ = false;
    bool showingNowPlaying_ = false;
    std::optional<PartyToast> partyToast_;
    bool confirmingPartyEnd_ = false;
};

}
