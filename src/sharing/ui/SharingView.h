#pragma once

#include "sharing/FileShare.h"
#include "sharing/NetworkSharing.h"
#include "sharing/SonosLibraryCheck.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <set>
#include <vector>

class QVBoxLayout;
class QLayout;

namespace folvia {

class LibraryController;
class SharingController;

// The Network Sharing page: sharing the music folder over Samba and keeping the computer
// reachable, Sonos players with their index and the check of the library against it, the M4A
// files Sonos can't read, and the media server's box (made by the media server's views, handed
// in). It shows network sharing's state and the library's counts; the controller does the work,
// and keeps the share status and the Sonos state fresh while the page is on screen.
class SharingView : public QWidget {
    Q_OBJECT
public:
    SharingView(SharingController& controller, LibraryController& library, QWidget* mediaServerBox = nullptr,
                QWidget* parent = nullptr);
    // A page deleted while it shows is never hidden: its watch stops here.
    ~SharingView() override;

    // The fix confirmation's message for these songs.
    static QString fixMessage(const std::vector<Track>& songs, int64_t cloneBytes);
    // "3 Sonos players: Kitchen, Office".
    static QString playersLine(const std::vector<SonosPlayer>& players);
    // One line for each player the search heard from but couldn't list, saying why; none for a
    // host that is listed all the same (found by name).
    static QStringList leftOutLines(const std::vector<NetworkSharing::LeftOut>& leftOut,
                                    const std::vector<SonosPlayer>& players);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildSoon();
    void rebuild();
    void confirmFix();
    void confirmOff();
    QWidget* shareBox(const ShareStatus& status);
    QWidget* keepReachable(const ShareStatus& status);
    QWidget* sonosSteps();
    QWidget* sonosBox(const ShareStatus& status);
    QWidget* checkResults(const SonosLibraryCheck& check);
    QWidget* songList(const QString& title, const std::vector<Track>& songs);
    QWidget* unreadableBox();

    SharingController& controller_;
    LibraryController& library_;
    NetworkSharing* sharing_;
    QVBoxLayout* dynamic_;
    QTimer rebuildTimer_;
    bool onScreen_ = false;
    std::optional<QString> testCopies_;
    bool failuresOpen_ = false;
    std::set<QString> openLists_;
};

}
