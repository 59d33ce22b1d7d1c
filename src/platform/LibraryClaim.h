#pragma once

#include "platform/FileLock.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace folvia::platform {

// One process at a time holds a library. Two copies of the app on one library would each take
// the other's import under way for a killed one and sweep its copies away; so the first copy
// started on a support folder locks it ("library.lock" there) for its whole life, before
// anything of the library is opened or swept, and a copy started later on the same folder asks
// the holder to bring its window forward and ends.
//
// The request goes over a local socket named from the support folder, in the user's runtime
// folder: unlike the session bus it is there in every session that can show a window, and only
// the user can reach it. The holder's end answers a few requests at a time, each read within a
// deadline from its arrival and no further than its one short line.
class LibraryClaim : public QObject {
    Q_OBJECT
public:
    // Takes the lock of `supportFolder`, made with its folder when missing. When the lock can't
    // be made at all (a read-only folder) this process goes on as the holder: nothing else
    // would open the library, and the library says itself what is wrong with it.
    explicit LibraryClaim(std::filesystem::path supportFolder, QObject* parent = nullptr);
    ~LibraryClaim() override;

    // Whether this process holds the library.
    bool held() const { return held_; }

    // In the holder: starts answering other copies, emitting raiseRequested() for each that asks.
    // False, with the reason logged, when the socket can't be set up (the holder goes on).
    bool listen();

    // In a copy that doesn't hold the library: asks the holder to bring its window forward,
    // waiting up to `wait` for its answer. Whether the holder said it did.
    bool askHolderToRaise(std::chrono::milliseconds wait) const;

    // The socket's name: a path in the user's runtime folder.
    QString socketName() const;

    // The line a copy sends, and the holder's answer.
    static constexpr const char* request = "raise\n";
    static constexpr const char* answer = "raised\n";

signals:
    void raiseRequested();

private:
    void accept();
    void readRequest(QLocalSocket* socket);
    void drop(QLocalSocket* socket);

    std::filesystem::path folder_;
    std::optional<FileLock> lock_;
    bool held_ = false;
    QLocalServer* server_ = nullptr;
    // The connections being answered, oldest first.
    std::deque<QLocalSocket*> waiting_;
};

}
