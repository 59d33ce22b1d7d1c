#pragma once

#include "app/LibraryModel.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>

#include <memory>

namespace folvia::test {

// Runs the event loop until `done()` holds or `ms` pass; answers whether it holds.
template <typename Condition>
bool waitUntil(Condition done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// Runs the event loop for `ms`.
inline void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

inline void useEnglishNumbers()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// A model over a fresh library in temporary folders.
struct ModelFixture {
    TempDir dir;
    std::unique_ptr<LibraryModel> model;

    ModelFixture()
    {
        useEnglishNumbers();
        model = std::make_unique<LibraryModel>(LibraryModel::Folders{dir / "support", dir / "music"});
    }
};

}
