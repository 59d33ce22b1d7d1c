#pragma once

#include "art/CoverSource.h"
#include "store/Records.h"

#include <QWidget>

#include <optional>
#include <string>

namespace folvia {

// The place of the current song's cover in the playback views: the cover view of the song,
// or a rounded square in the quaternary fill while no song is current. The slot keeps the room
// around the square that the cover view keeps for its shadow.
class CoverSlot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 6;

    CoverSlot(CoverSource covers, int side, double cornerRadius, bool magnifier, QWidget* parent = nullptr);

    void setSide(int side);
    // Shows the song's cover; a different song or size gets a new cover view.
    void setSong(const std::optional<Track>& song);
    // The cover view, when a song is shown.
    QWidget* cover() const { return artwork_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    CoverSource covers_;
    int side_;
    double cornerRadius_;
    bool magnifier_;
    std::optional<Track> song_;
    std::string shown_;
    QWidget* artwork_ = nullptr;
};

}
