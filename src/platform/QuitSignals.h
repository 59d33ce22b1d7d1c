#pragma once

#include <QObject>

class QSocketNotifier;

namespace folvia::platform {

// Turns SIGTERM and SIGINT (a logout, `kill`, Ctrl+C in a terminal) into an ordinary quit, so
// that everything the application does at quit still runs: the player remembers its place and
// the media server says goodbye to the players on the network. The signal handler only writes
// to a pipe; the event loop reads it and asks for the quit. A second signal while quitting ends
// the program at once, as it would have without this.
//
// One at a time, made after the application object; destroying it puts the default handlers back.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    // On the thread that made the object; `signal` is the signal's number.
    void quitRequested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}
