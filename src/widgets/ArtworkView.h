#pragma once

#include "art/CoverSource.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace folvia {

// The square cover of an album or a song: its picture from the cover cache, a placeholder
// while there is none, a reload whenever the source's art version changes and, when its owner
// gives it a drop action, a drop target for new art on a cover that has no picture.
class ArtworkView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::string artPath;  // the song file whose picture stands for the cover, relative to the music folder
        std::string artist;   // names the album's saved picture file
        std::string album;
        int side = 160;
        double cornerRadius = 6;
        bool ownArtOnly = false;
        int maxPixels = 480;
        bool magnifier = false;
        std::function<void(QByteArray)> dropsArt;  // given the dropped cover's bytes
    };

    ArtworkView(CoverSource source, Options options, QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    bool loaded() const { return loaded_; }
    bool targeted() const { return targeted_; }
    // True when a drop would be taken now: a drop action, a finished load and no picture.
    bool acceptsDrops() const;

    // The shadow's radius and vertical offset for a side: small covers get a tight one.
    static std::pair<double, double> shadow(int side);

    QSize sizeHint() const override;

signals:
    void doubleClicked();
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void reload();
    void setTargeted(bool targeted);
    QRect magnifierRect() const;

    CoverSource source_;
    Options options_;
    QImage image_;
    bool loaded_ = false;
    bool targeted_ = false;
    QString identity_;
    QPointer<QWidget> enlarged_;
};

// The placeholder cover for songs without an album and albums without a usable name: "?".
class UnknownArt : public QWidget {
    Q_OBJECT
public:
    explicit UnknownArt(int side = 160, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent*) override { emit doubleClicked(); }

private:
    int side_;
};

// Paints a cover picture scaled to fill `rect` (overflow cropped) inside rounded corners, or
// the placeholder note; shared by the cover view and the album grid's tiles.
void paintCover(class QPainter& painter, const QRectF& rect, const QImage& image, double cornerRadius,
                bool targeted = false);
void paintUnknownArt(QPainter& painter, const QRectF& rect);

}
