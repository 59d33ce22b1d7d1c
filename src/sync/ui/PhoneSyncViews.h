#pragma once

#include "link/LinkServer.h"
#include "sync/SyncRecords.h"

#include "sync/ui/SyncViewUses.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace folvia {

// The Phones page's manifest list and each card's chosen manifest: kept by the page, so a choice
// survives the cards being rebuilt, and forgotten with the page.
class PhoneManifestChoices : public QObject {
    Q_OBJECT
public:
    // The page's choices, made on first use and kept as a child of the page holding `card`.
    static PhoneManifestChoices* of(const SyncViewUses& uses, QWidget* card);

    PhoneManifestChoices(const SyncViewUses& uses, QObject* parent);
    const std::vector<ManifestSummary>& manifests() const { return manifests_; }
    // The phone's choice, else the manifest it last synced (by name), else the first.
    std::optional<int64_t> manifestFor(const LinkServer::Phone& phone) const;
    void choose(const std::string& phoneID, std::optional<int64_t> manifest);
    static std::optional<int64_t> defaultManifest(const std::vector<ManifestSummary>& manifests,
                                                  const LinkServer::Phone& phone);

signals:
    void changed();

private:
    void load();

    SyncViewUses uses_;
    std::vector<ManifestSummary> manifests_;
    std::map<std::string, int64_t> chosen_;
    uint64_t loads_ = 0;
};

// The card's manifest row: the picker and "Sync…", which opens the sync sheet; with no
// manifests, a line and "Create Manifest".
class ManifestRow : public QWidget {
    Q_OBJECT
public:
    ManifestRow(const SyncViewUses& uses, std::string phoneID, QWidget* parent);
    QComboBox* picker() const { return picker_; }
    QPushButton* syncButton() const { return sync_; }
    QPushButton* createButton() const { return create_; }
    // The sheet opened last, while it is open.
    QWidget* sheet() const { return sheet_; }

private:
    void redraw();
    std::optional<LinkServer::Phone> phone() const;

    SyncViewUses uses_;
    std::string phoneID_;
    QPointer<PhoneManifestChoices> choices_;
    QWidget* empty_;
    QWidget* chooser_;
    QComboBox* picker_;
    QPushButton* sync_;
    QPushButton* create_;
    QPointer<QWidget> sheet_;
    bool redrawing_ = false;
};

// One phone's running or finished sync, with Stop or OK; hidden while the phone has none.
class SyncStatusView : public QWidget {
    Q_OBJECT
public:
    SyncStatusView(const SyncViewUses& uses, std::string phoneID, QWidget* parent);
    QLabel* title() const { return title_; }
    QLabel* counter() const { return counter_; }
    QLabel* stage() const { return stage_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* stop() const { return stop_; }
    QPushButton* ok() const { return ok_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();

    SyncViewUses uses_;
    std::string phoneID_;
    QLabel* title_;
    QLabel* counter_;
    QProgressBar* bar_;
    QLabel* stage_;
    QLabel* keepOpen_;
    QPushButton* stop_;
    QPushButton* ok_;
};

}
