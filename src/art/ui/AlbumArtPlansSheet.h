#pragma once

#include "art/ArtFinder.h"

#include <QDialog>

#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace folvia {

class ArtController;

// One plan of the cover-copy sheet: a tick box, the cover, the album, where the cover is read
// from and the songs that take it.
class PlanRow : public QWidget {
    Q_OBJECT
public:
    PlanRow(const AlbumArtPlan& plan, bool ticked, QWidget* parent = nullptr);

    // The songs the cover is read from: “A”; “A” and “B”; “A”, “B” and “C”; “A”, “B” and 2 songs more.
    static QString from(const AlbumArtPlan& plan);
    // A song's place on the album: "07", or "2-07" when the plan touches a disc after the first.
    static QString number(const AlbumArtPlan& plan, const Track& song);

    QCheckBox* box() const { return box_; }
    const QImage& image() const { return image_; }

signals:
    void tickedChanged(bool ticked);
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCheckBox* box_;
    QWidget* cover_;
    QImage image_;
};

// Shows the plans for copying covers between an album's own songs before anything is written;
// each can be ticked off, and "Copy Covers" hands the ticked ones to the model.
class AlbumArtPlansSheet : public QDialog {
    Q_OBJECT
public:
    AlbumArtPlansSheet(ArtController& art, std::vector<AlbumArtPlan> plans, QWidget* parent = nullptr);

    // "3 songs on 2 albums".
    static QString summary(const std::vector<AlbumArtPlan>& chosen);
    std::vector<AlbumArtPlan> chosen() const;
    void setTicked(const std::string& id, bool ticked);

    QLabel* summaryLabel() const { return summary_; }
    QPushButton* copyButton() const { return copy_; }
    const std::vector<PlanRow*>& rows() const { return rows_; }

private:
    void refresh();

    ArtController& art_;
    std::vector<AlbumArtPlan> plans_;
    std::set<std::string> unticked_;
    std::vector<PlanRow*> rows_;
    QLabel* summary_;
    QPushButton* copy_;
};

}
