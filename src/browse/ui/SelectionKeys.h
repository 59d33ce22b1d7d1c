#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "store/Records.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QKeyEvent;
class QWidget;

namespace folvia {

// Keyboard control of the model's song selection for pages that list songs in plain rows:
// Down and Up move the selection one song through the page's list (with Shift they extend
// it), Delete and Forward Delete move the selected songs into Deleted Songs. It acts only
// while its host is on screen, and leaves keys alone while text is edited, in panels, with
// other modifiers, or when the selection belongs to another list.
class SelectionKeys : public QObject {
    Q_OBJECT
public:
    SelectionKeys(const BrowseViewUses& uses, QWidget* host);
    ~SelectionKeys() override;

    // The host's songs in display order; the latest list is the one the keys move through.
    void setList(std::vector<Track> list);
    const std::vector<Track>& list() const { return list_; }
    bool monitoring() const { return monitoring_; }

    // Handles one key press the way the installed monitor does; true when it was used.
    bool handle(QObject* target, const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setMonitoring(bool on);

    BrowseViewUses uses_;
    QPointer<QWidget> host_;
    std::vector<Track> list_;
    bool monitoring_ = false;
};

}
