#pragma once

#include "cleanup/ui/CleanupViewUses.h"
#include "cleanup/SplitAlbum.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace folvia {

class Choice;
class DetailHeading;
class TypedChoice;

// The detail of an album filed under several artists: the artists with their songs, the album
// artist to file it under (the suggestion first, each artist, "Various Artists", or a typed
// one), and the actions: leave them separate, skip, or make one album.
class SplitAlbumDetail : public QWidget {
    Q_OBJECT
public:
    SplitAlbumDetail(const CleanupViewUses& uses, SplitAlbum split, std::function<void()> skip, QWidget* parent = nullptr);

    // The artists in order and "Various Artists", with the suggestion taken out and put first.
    static std::vector<std::string> choicesOf(const SplitAlbum& split);
    QString chosen() const;

    DetailHeading* heading() const { return heading_; }
    const std::vector<Choice*>& choices() const { return choices_; }
    Choice* customChoice() const;
    QLineEdit* customField() const;
    QCheckBox* saveRulesBox() const { return saveRules_; }
    QPushButton* joinButton() const { return join_; }
    // The texts of the artists box's lines: "Name: 12 songs".
    QStringList artistLines() const;

private:
    void refresh();

    CleanupViewUses uses_;
    SplitAlbum split_;
    std::vector<std::string> choiceNames_;
    QString albumArtist_;
    bool usingCustom_ = false;
    DetailHeading* heading_;
    std::vector<Choice*> choices_;
    QStringList artistLines_;
    TypedChoice* typed_;
    QCheckBox* saveRules_;
    QPushButton* join_;
};

}
