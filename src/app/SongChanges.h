#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace folvia {

// One change to songs at a time, living on the GUI thread: cleanupWork() is the running
// change's progress text. The cleanup fixes, the tag edits and the tag writes all change songs
// and their files, so each sets it while it runs and takes its turn with the others; a change
// asked for meanwhile is dropped.
//
// cleanupWork() notifies only when it changes.
class SongChanges : public QObject {
    Q_OBJECT
public:
    explicit SongChanges(QObject* parent = nullptr);

    const std::optional<QString>& cleanupWork() const { return cleanupWork_; }
    void setCleanupWork(std::optional<QString> value);

signals:
    void cleanupWorkChanged();

private:
    std::optional<QString> cleanupWork_;
};

}
