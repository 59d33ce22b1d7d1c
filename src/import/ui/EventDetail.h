#pragma once

#include "store/Records.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace folvia {

// One path of the detail pane: label, path (home abbreviated), an optional note, and either
// a button that shows the file in the file manager or "not there now".
class PathLine : public QWidget {
    Q_OBJECT
public:
    PathLine(const QString& label, const std::filesystem::path& file, const std::optional<QString>& note,
             QWidget* parent = nullptr);
    bool fileExists() const { return exists_; }

private:
    bool exists_ = false;
};

// The pane under the events table: the one selected line in full, or a count, or a hint.
class EventDetail : public QWidget {
    Q_OBJECT
public:
    explicit EventDetail(QWidget* parent = nullptr);

    void setEvents(const std::vector<ImportEvent>& events, const std::filesystem::path& musicRoot);
    // The centred message, empty while one line is shown.
    QString message() const;

private:
    QStackedLayout* stack_;
    QLabel* message_;
    QScrollArea* scroll_;
};

}
