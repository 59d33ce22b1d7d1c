/*
 * Carries a signal from its handler to the event loop through a pipe. The handler writes the
 * signal's number as one byte, the notifier wakes on the read end, and its slot emits
 * quitRequested for each byte. The pipe's ends are globals because a handler gets no object to
 * work on.
 */
#include "platform/QuitSignals.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace folvia::platform {

namespace {

constexpr int handled[] = {SIGTERM, SIGINT};

// The pipe's ends; -1 while no QuitSignals lives.
int readEnd = -1;
volatile sig_atomic_t writeEnd = -1;

void onSignal(int number)
{
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const char byte = char(number);
    if (writeEnd >= 0) {
        // A full pipe already holds a quit.
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    }
    // The next one is not caught: a quit that hangs can still be ended.
    ::signal(number, SIG_DFL);
    errno = saved;
}

}

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    int ends[2];
    // Non-blocking on both ends: the handler can't stall on a full pipe, and the read loop below
    // ends once the pipe is empty.
    if (readEnd >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcPlatform) << "Couldn't catch the signals that end the program; they will end it without its quit";
        return;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        ssize_t got = 0;
        while ((got = ::read(readEnd, bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < got; ++i) {
                qCInfo(lcPlatform) << "Quitting on signal" << int(bytes[i]);
                emit quitRequested(int(bytes[i]));
            }
    });
    // Installed last, when the pipe and its reader are ready.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : handled)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Without a notifier this object installed nothing, and the pipe may belong to another one.
    if (!notifier_)
        return;
    for (const int number : handled)
        ::signal(number, SIG_DFL);
    const int end = writeEnd;
    writeEnd = -1;
    ::close(end);
    ::close(readEnd);
    readEnd = -1;
}

}
