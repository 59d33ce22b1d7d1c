#pragma once

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>

#include <filesystem>
#include <functional>

namespace folvia::test {

// Runs the event loop until `done` says so, or fails after `ms`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The counts the tests spell out are written as US English writes them.
struct USEnglish {
    QLocale previous;
    USEnglish() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~USEnglish() { QLocale::setDefault(previous); }
};

// A picture of one colour in the given format ("png", "jpeg", "tiff", …).
inline QByteArray pictureBytes(int width, int height, const char* format, QColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

}
