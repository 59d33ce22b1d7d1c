/*
 * Compares one song's file with the library in the background and shows the answer as a line of
 * text, with a button when the names differ. A new song or library version leads to check(), which
 * stores the answer in state_ for showState() to put into the widgets. key_ stands for the newest
 * check; a change in tag writing only redraws.
 */
#include "tagedit/ui/FileTagsNote.h"

#include "app/NoticeBoard.h"
#include "app/tagedit/TagEditController.h"
#include "platform/Tasks.h"
#include "tagedit/TagWriteTexts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

QFont noteFont()
{
    QFont font;
    // Scaled from the default font: 13 points become 11, and other sizes shrink in proportion.
    font.setPointSizeF(font.pointSizeF() * 11 / 13.0);
    return font;
}

}

FileTagsNote::FileTagsNote(TagEditController& tagEdit, NoticeBoard& notices, Track track, QWidget* parent)
    : QWidget(parent), tagEdit_(tagEdit), notices_(notices), track_(std::move(track))
{
    setObjectName(QStringLiteral("fileTagsNote"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("fileTagsText"));
    text_->setWordWrap(true);
    text_->setFont(noteFont());
    QPalette palette = text_->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, color);
    text_->setPalette(palette);
    column->addWidget(text_);
    write_ = new QPushButton(QStringLiteral("Write Tags into File\u2026"), this);
    write_->setObjectName(QStringLiteral("writeTagsIntoFile"));
    write_->setFont(noteFont());
    connect(write_, &QPushButton::clicked, this, [this] { tagEdit_.writeTags({track_}); });
    column->addWidget(write_, 0, Qt::AlignLeft);

    connect(&notices_, &NoticeBoard::libraryVersionChanged, this, &FileTagsNote::check);
    connect(&tagEdit_, &TagEditController::tagWritingChanged, this, &FileTagsNote::showState);
    // With no answer yet this hides a note that has a parent, so nothing shows until the first
    // check is in.
    showState();
    check();
}

void FileTagsNote::setTrack(Track track)
{
    track_ = std::move(track);
    check();
}

void FileTagsNote::check()
{
    const QString key = QString::number(track_.id) + QLatin1Char('|') + QString::fromStdString(track_.storePath) + QLatin1Char('|')
                        + QString::number(notices_.libraryVersion());
    // An equal key means this song, path and library version were already checked or are being
    // checked now.
    if (key == key_)
        return;
    key_ = key;
    tasks::whenFinished(tagEdit_.checkFileTags(track_), this, [this, key](FileTags tags) {
        // If song 9 replaced song 7 meanwhile, the late answer for 7 is dropped here. Until the
        // new answer arrives, the earlier state stays on show.
        if (key != key_)
            return;
        state_ = std::move(tags);
        showState();
        emit checked();
    });
}

void FileTagsNote::showState()
{
    // No answer counts as agreement, so the cases below that read state_ are reached only when it
    // holds a value.
    const FileTags::Kind kind = state_ ? state_->kind : FileTags::Kind::agrees;
    switch (kind) {
    case FileTags::Kind::agrees:
    case FileTags::Kind::missing:
        text_->clear();
        break;
    case FileTags::Kind::unwritable:
        text_->setText(QStringLiteral("This kind of file can't hold tags, so its names are kept in Folvia's library only."));
        break;
    case FileTags::Kind::needs:
        text_->setText(QStringLiteral("The file's own tags differ: ") + TagWriteTexts::fieldList(state_->changes)
                       + QStringLiteral(". Phones show Folvia's."));
        break;
    }
    text_->setVisible(!text_->text().isEmpty());
    write_->setVisible(kind == FileTags::Kind::needs);
    write_->setEnabled(!tagEdit_.tagWriting());
    // A note with nothing to say takes no room; without a parent it would open as a window.
    if (parentWidget())
        setVisible(kind == FileTags::Kind::needs || kind == FileTags::Kind::unwritable);
}

}
