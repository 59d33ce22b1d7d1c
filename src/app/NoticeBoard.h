#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace folvia {

// What every subsystem tells the user, living on the GUI thread: the one-line notice
// (lastImportSummary), the alert, and the version counters that make views reload. Any
// controller or view may post to it; the status bar and the window show it.
//
// Every observed field has a change signal. A text notifies only when the new value differs
// (canonically equivalent spellings are the same text); counters bumped in place always
// notify.
class NoticeBoard : public QObject {
    Q_OBJECT
public:
    explicit NoticeBoard(QObject* parent = nullptr);

    const std::optional<QString>& lastImportSummary() const { return lastImportSummary_; }
    void setLastImportSummary(std::optional<QString> value);
    const std::optional<QString>& alert() const { return alert_; }
    void setAlert(std::optional<QString> value);

    int64_t libraryVersion() const { return libraryVersion_; }
    void bumpLibraryVersion();
    // Raised when a play was recorded: only what shows plays reloads on it, where a change of
    // libraryVersion() reloads every library view, the Cleanup page and the media server.
    int64_t playsVersion() const { return playsVersion_; }
    void bumpPlaysVersion();
    int64_t historyVersion() const { return historyVersion_; }
    void bumpHistoryVersion();

signals:
    void lastImportSummaryChanged();
    void alertChanged();
    void libraryVersionChanged();
    void playsVersionChanged();
    void historyVersionChanged();

private:
    std::optional<QString> lastImportSummary_;
    std::optional<QString> alert_;
    int64_t libraryVersion_ = 0;
    int64_t playsVersion_ = 0;
    int64_t historyVersion_ = 0;
};

}
