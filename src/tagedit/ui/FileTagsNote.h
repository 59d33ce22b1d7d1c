#pragma once

#include "store/Records.h"
#include "tagedit/TagWritePlan.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace folvia {

class NoticeBoard;
class TagEditController;

// The note under one song's tags: whether its file holds other names than the library's, with
// a button that writes the library's into it. Checked again whenever the song, its place or the
// library changes; the newest check is the one shown.
class FileTagsNote : public QWidget {
    Q_OBJECT
public:
    FileTagsNote(TagEditController& tagEdit, NoticeBoard& notices, Track track, QWidget* parent = nullptr);

    void setTrack(Track track);
    const std::optional<FileTags>& state() const { return state_; }
    QLabel* text() const { return text_; }
    QPushButton* writeButton() const { return write_; }

signals:
    // After each check has put its answer in place.
    void checked();

private:
    void check();
    void showState();

    TagEditController& tagEdit_;
    NoticeBoard& notices_;
    Track track_;
    std::optional<FileTags> state_;
    QString key_;
    QLabel* text_;
    QPushButton* write_;
};

}
