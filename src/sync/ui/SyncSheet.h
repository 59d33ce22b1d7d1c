#pragma once

#include "link/LinkServer.h"
#include "sync/PhoneSync.h"
#include "sync/SyncRecords.h"

#include "sync/ui/SyncViewUses.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace folvia {

// Where a sync of a manifest onto a phone starts: the manifest, what the sync would do, whether
// it fits, the playlists that go with it, whether the phone is ready, and a choice for each song
// only the phone has. "Sync" hands it all to the phone link and closes the sheet.
class SyncSheet : public QDialog {
    Q_OBJECT
public:
    SyncSheet(const SyncViewUses& uses, LinkServer::Phone phone, int64_t manifest, QWidget* parent = nullptr);

    int64_t manifestID() const { return manifestID_; }
    const std::optional<SyncPreview>& preview() const { return preview_; }
    const PhoneSync::Choices& choices() const { return choices_; }
    bool canSync() const;
    QComboBox* picker() const { return picker_; }
    QPushButton* syncButton() const { return sync_; }
    QLabel* titleLabel() const { return title_; }
    // Every text the preview section shows, in order (for the tests and accessibility).
    QStringList previewTexts() const;
    // Sets every listed phone-only song's choice ("Set All").
    void setAll(LinkServer::Salvage salvage);
    void choose(const std::string& md5, LinkServer::Salvage salvage);

    // "Installs the playlist “Road”." …
    static QString playlistLine(const std::vector<std::string>& names);
    // The space line and whether the sync fits with the reserve left free.
    static std::pair<QString, bool> spaceLine(const SyncPreview& preview, const PhoneReport& report);
    // "3 songs on the phone aren't on this computer".
    static QString salvageHeader(int64_t count);
    // The phone's name: its label, else its model's name.
    static QString phoneName(const LinkServer::Phone& phone);

private:
    void loadManifests();
    void loadPreview();
    void redraw();
    void startSync();
    LinkServer::Phone live() const;
    QWidget* planSection(const SyncPreview& preview, const PhoneReport& report);
    QWidget* salvageSection(const std::vector<PhoneReport::Song>& songs);

    SyncViewUses uses_;
    LinkServer::Phone phone_;
    int64_t manifestID_;
    std::vector<ManifestSummary> manifests_;
    std::optional<SyncPreview> preview_;
    PhoneSync::Choices choices_;
    Date previewKeyDate_{};
    int64_t previewKeyManifest_ = -1;
    uint64_t previews_ = 0;

    QLabel* title_;
    QLabel* hint_;
    QComboBox* picker_;
    QWidget* spinner_;
    QWidget* section_ = nullptr;
    QVBoxLayout* content_;
    QPushButton* sync_;
    bool filling_ = false;
};

}
