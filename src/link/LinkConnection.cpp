/*
 * Carries framed messages and chunks over one socket, in plain TCP or TLS, with the blocking work
 * on a worker thread. Senders append frames to a queue under the worker's mutex and poke an
 * eventfd; the worker writes them, reads and decodes what arrives, and posts results back as
 * queued calls to the connection. Bytes posted but not yet handled are counted, and reading pauses
 * at a limit. An end from either side goes through finish, which stops the worker, fails the
 * callbacks still waiting and then reports the close. Settings such as the largest body must be
 * made before start.
 */
#include "link/LinkConnection.h"
#include "link/LinkFrame.h"
#include "link/LinkLog.h"
#include "link/LinkTls.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace folvia {

namespace {

// Frames read but not yet handled on the GUI thread; above this the worker stops reading, so a
// slow receiver holds a bounded amount of memory whatever the sender does.
constexpr int64_t undeliveredLimit = 16 << 20;
// 256 KiB for each connection that gets as far as reading; with the 64 rounds of one pass in run,
// a pass takes in at most 16 MiB.
constexpr size_t readBlock = 256 << 10;

// Empties the calling thread's OpenSSL error queue, oldest entry first, so a second call right
// after finds no reason left to give.
QString tlsErrors()
{
    QStringList parts;
    while (unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        parts << QString::fromLatin1(text);
    }
    return parts.isEmpty() ? QStringLiteral("no reason given") : parts.join(QStringLiteral("; "));
}

// The outcome of one try on the socket. wantRead and wantWrite name what to poll for, not what was
// tried: under TLS a write may have to wait for incoming bytes.
enum class IO { data,
                wantRead,
                wantWrite,
                closed,
                failed };

}

// The state shared between the connection, its thread, and any ChunkPipe or ReadHold. Each holds
// it by shared_ptr, so it can outlive the connection; the mutex guards the queue, the flags and
// the target, while the SSL object and the failure text belong to the thread in run.
struct LinkConnection::Worker {
    int fd = -1;
    int wake = -1;
    std::shared_ptr<LinkTls> tls;
    SSL* ssl = nullptr;

    std::mutex mutex;
    LinkConnection* target = nullptr;  // guarded by mutex; cleared when the owner lets go
    struct Out {
        QByteArray data;
        qsizetype offset = 0;
        // Set only on the body of a chunk sent with sendChunk; its header, messages and piped
        // chunks have none, so finishing them reports nothing.
        std::optional<uint64_t> chunk;
    };
    std::deque<Out> out;
    // Bytes in `out` not yet written, frame headers included; changed under the mutex together
    // with `out`.
    int64_t queued = 0;
    std::condition_variable drained;  // queued fell to wakeBelow, or stop was set
    int64_t wakeBelow = -1;           // what a ChunkPipe waits for; -1 when none waits
    bool stop = false;
    // Set when the worker stopped reading at undeliveredLimit; tells handled that a poke is
    // needed.
    bool throttled = false;
    // Body bytes posted to the connection and not yet handled, plus what a ReadHold adds.
    std::atomic<int64_t> undelivered{0};
    uint32_t maxBody = LinkFrame::maxBody;
    bool dropped = false;  // a message that didn't read was logged as a warning already
    // Why the loop ended, kept until run passes it to finish.
    QString failure;

    ~Worker()
    {
        // Runs when the last holder lets go, so the descriptors stay valid for a late poke from a
        // pipe or hold. SSL_set_fd leaves the socket open on SSL_free, hence the separate close.
        if (ssl)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
        if (wake >= 0)
            ::close(wake);
    }

    // Queues a call on the connection's thread. The lock is held across invokeMethod so halt can't
    // clear the target, and the connection can't go away, between the check and the call. Callers
    // evaluate currentTarget() as an argument, before this lock is taken; calling it under the
    // lock would deadlock.
    template <typename F>
    void post(F&& f)
    {
        std::lock_guard lock(mutex);
        if (target)
            QMetaObject::invokeMethod(target, std::forward<F>(f), Qt::QueuedConnection);
    }

    // Bytes handed on are handled: a reader stopped for them may go on.
    void handled(int64_t bytes)
    {
        // The count falls before the flag is looked at; run sets the flag and then looks at the
        // count again. Whichever comes first, one side notices the other and reading resumes.
        undelivered -= bytes;
        bool wasThrottled = false;
        {
            std::lock_guard lock(mutex);
            // Takes the flag and clears it in one step, so a single pause leads to a single poke.
            std::swap(wasThrottled, throttled);
        }
        if (wasThrottled)
            poke();
    }

    // Ends the worker's loop and wakes everyone waiting on it.
    void halt()
    {
        {
            std::lock_guard lock(mutex);
            // From here on post does nothing, so the thread can't reach a connection that is
            // closing or being destroyed.
            target = nullptr;
            stop = true;
        }
        drained.notify_all();
        poke();
    }

    // Adds to the eventfd's counter, which makes poll in run return. Pokes made before the worker
    // looks add up and are cleared by one read.
    void poke()
    {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
    }

    bool stopping()
    {
        std::lock_guard lock(mutex);
        return stop;
    }

    // Sets `got` only when it returns data; any other outcome leaves it alone.
    IO readSome(char* buffer, size_t size, size_t& got)
    {
        if (ssl) {
            // SSL_get_error also looks at this thread's error queue, so an entry left by an
            // earlier call would make the result look like a failure.
            ERR_clear_error();
            const int n = SSL_read(ssl, buffer, int(size));
            if (n > 0) {
                got = size_t(n);
                return IO::data;
            }
            return sslOutcome(n);
        }
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, size, 0);
            if (n > 0) {
                got = size_t(n);
                return IO::data;
            }
            if (n == 0)
                return IO::closed;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return IO::wantRead;
            failure = QString::fromLocal8Bit(std::strerror(errno));
            return IO::failed;
        }
    }

    IO writeSome(const char* data, size_t size, size_t& put)
    {
        if (ssl) {
            ERR_clear_error();
            // The length is an int, so one call is capped at 1 GiB; writeQueued sends the rest in
            // its next round.
            const int n = SSL_write(ssl, data, int(std::min<size_t>(size, 1 << 30)));
            if (n > 0) {
                put = size_t(n);
                return IO::data;
            }
            return sslOutcome(n);
        }
        for (;;) {
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE, which ends the process by default.
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n >= 0) {
                put = size_t(n);
                return IO::data;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return IO::wantWrite;
            failure = QString::fromLocal8Bit(std::strerror(errno));
            return IO::failed;
        }
    }

    // Turns the result of a failed SSL call into an IO. It must come right after that call on the
    // same thread, as it relies on errno and the error queue.
    IO sslOutcome(int result)
    {
        switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return IO::wantRead;
        case SSL_ERROR_WANT_WRITE:
            return IO::wantWrite;
        case SSL_ERROR_ZERO_RETURN:
            return IO::closed;
        case SSL_ERROR_SYSCALL:
            // With nothing in the error queue, errno decides: 0, EPIPE and ECONNRESET count as the
            // peer closing, while another value such as ETIMEDOUT is a failure with its own text.
            // Only when both hold something does it fall through to the TLS error.
            if (errno == 0 || ERR_peek_error() == 0) {
                if (errno != 0 && errno != EPIPE && errno != ECONNRESET) {
                    failure = QString::fromLocal8Bit(std::strerror(errno));
                    return IO::failed;
                }
                return IO::closed;
            }
            [[fallthrough]];
        default:
            failure = QStringLiteral("TLS failed: ") + tlsErrors();
            return IO::failed;
        }
    }

    // Writes what is queued until the network takes no more; false on a failure.
    bool writeQueued(bool& wantRead, bool& wantWrite)
    {
        // Each round tries the front entry once. If a 1,000,000-byte chunk gets 300,000 bytes out,
        // its offset becomes 300,000, `queued` falls by as much, and the next round offers the
        // other 700,000.
        for (;;) {
            QByteArray data;
            qsizetype offset = 0;
            {
                std::lock_guard lock(mutex);
                if (out.empty())
                    return true;
                // The copy shares its bytes, so the write runs without the lock and senders aren't
                // held up. They only append, so the front entry stays put until this thread pops
                // it, and a repeated SSL_write gets the same bytes at the same address, as OpenSSL
                // expects by default.
                data = out.front().data;
                offset = out.front().offset;
            }
            size_t put = 0;
            switch (writeSome(data.constData() + offset, size_t(data.size() - offset), put)) {
            case IO::data: {
                std::optional<uint64_t> done;
                bool wake = false;
                {
                    std::lock_guard lock(mutex);
                    out.front().offset += qsizetype(put);
                    queued -= int64_t(put);
                    if (out.front().offset == out.front().data.size()) {
                        done = out.front().chunk;
                        out.pop_front();
                    }
                    // Woken at its mark only, not at every record sent.
                    wake = wakeBelow >= 0 && queued <= wakeBelow;
                }
                if (wake)
                    drained.notify_all();
                // True tells the sender that the last byte was taken by the socket or TLS, not
                // that the peer has it.
                if (done)
                    post([target = currentTarget(), id = *done] { target->chunkProcessed(id, true); });
                break;
            }
            case IO::wantRead:
                wantRead = true;
                return true;
            case IO::wantWrite:
                wantWrite = true;
                return true;
            case IO::closed:
                failure = QStringLiteral("The other side closed the connection.");
                return false;
            case IO::failed:
                return false;
            }
        }
    }

    // A chunk is handed on as it is; a JSON body is read here, off the GUI thread, and only
    // the message goes on: the body's bytes are let go at once.
    Delivery read(LinkFrame::Frame frame)
    {
        if (frame.isChunk())
            return Delivery{std::move(frame.body), std::nullopt, true};
        std::string why;
        auto message = decodeMessage(std::move(frame.body), &why);
        if (!message) {
            // A peer that keeps sending junk is told about once, not once a message.
            if (!std::exchange(dropped, true))
                qCWarning(lcLink) << "A message that doesn't read was dropped:" << QString::fromStdString(why);
            else
                qCDebug(lcLink) << "A message that doesn't read was dropped:" << QString::fromStdString(why);
        }
        // A message that didn't decode still goes on, empty: deliver skips it, but its bytes are
        // in the batch's count and are released with it.
        return Delivery{{}, std::move(message), false};
    }

    LinkConnection* currentTarget()
    {
        std::lock_guard lock(mutex);
        return target;
    }

    // The thread's body: sets up the socket, then loops over handshake, reading, writing and poll
    // until a failure or halt. Frames queued before the handshake is through wait in `out`, as
    // nothing is written until `ready`.
    void run()
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // No Nagle delay, so small messages leave at once; keepalive probes start after 10 idle
        // seconds, so a peer that vanished is noticed even when nothing is being sent.
        const int on = 1;
        const int idle = 10;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);

        bool ready = true;
        if (tls) {
            ssl = SSL_new(tls->context());
            if (!ssl || SSL_set_fd(ssl, fd) != 1) {
                post([target = currentTarget(), why = tlsErrors()] { target->finish(why); });
                return;
            }
            if (tls->isServer())
                SSL_set_accept_state(ssl);
            else
                SSL_set_connect_state(ssl);
            ready = false;
        } else {
            post([target = currentTarget()] {
                if (target->onReady)
                    target->onReady();
            });
        }

        // Made once the handshake is through, so a connection that never gets that far costs
        // no read buffer.
        std::vector<char> buffer;
        // The limit is taken here once; a later setMaxBody doesn't reach this reader.
        LinkFrame::Reader reader(maxBody);
        bool failed = false;
        while (!failed && !stopping()) {
            bool wantRead = false;
            bool wantWrite = false;
            bool more = false;  // the read stopped with bytes still waiting
            if (!ready) {
                ERR_clear_error();
                const int r = SSL_do_handshake(ssl);
                if (r == 1) {
                    ready = true;
                    const char* identity = SSL_get_psk_identity(ssl);
                    // The identity is copied because the pointer belongs to the SSL session;
                    // without a pre-shared key it is null and becomes an empty string. It is
                    // stored before onReady runs, so the handler can use it.
                    post([target = currentTarget(), identity = std::string(identity ? identity : "")] {
                        target->identity_ = identity;
                        if (target->onReady)
                            target->onReady();
                    });
                } else {
                    const IO io = sslOutcome(r);
                    if (io == IO::wantRead)
                        wantRead = true;
                    else if (io == IO::wantWrite)
                        wantWrite = true;
                    else {
                        if (io == IO::closed)
                            failure = QStringLiteral("The other side closed the connection during the TLS handshake.");
                        failure = QStringLiteral("The TLS handshake failed: ") + failure;
                        failed = true;
                        break;
                    }
                }
            }
            // Also entered in the very pass that finished the handshake: TLS may already hold
            // decrypted bytes that poll on the socket wouldn't show.
            if (ready) {
                if (undelivered.load() < undeliveredLimit) {
                    if (buffer.empty())
                        buffer.resize(readBlock);
                    std::vector<Delivery> delivered;
                    size_t bytes = 0;
                    std::vector<LinkFrame::Frame> frames;
                    // Reads until the socket has no more, since bytes left inside the TLS layer
                    // don't wake poll. After 64 rounds it stops anyway, so that writing and a halt
                    // get their turn; `more` then makes poll return at once.
                    for (int round = 0; !failed; ++round) {
                        if (round == 64) {
                            more = true;
                            break;
                        }
                        size_t got = 0;
                        const IO io = readSome(buffer.data(), buffer.size(), got);
                        if (io == IO::data) {
                            if (!reader.feed(buffer.data(), got, frames)) {
                                failure = QStringLiteral("A frame of more than %1 bytes arrived: %2")
                                              .arg(maxBody)
                                              .arg(QString::fromLocal8Bit(std::strerror(EMSGSIZE)));
                                failed = true;
                            }
                            continue;
                        }
                        if (io == IO::wantRead)
                            wantRead = true;
                        else if (io == IO::wantWrite)
                            wantWrite = true;
                        else {
                            if (io == IO::closed)
                                failure = QStringLiteral("The other side closed the connection.");
                            failed = true;
                        }
                        break;
                    }
                    // Also done after a failure or close: frames completed before it are posted
                    // ahead of finish, so they are handled first.
                    for (auto& frame : frames) {
                        bytes += size_t(frame.body.size());
                        delivered.push_back(read(std::move(frame)));
                    }
                    if (!delivered.empty()) {
                        // Counted before posting, since the other thread may handle the batch and
                        // subtract it straight away.
                        undelivered += int64_t(bytes);
                        post([target = currentTarget(), delivered = std::move(delivered), bytes]() mutable {
                            target->deliver(std::move(delivered), bytes);
                        });
                    }
                    if (failed)
                        break;
                } else {
                    std::lock_guard lock(mutex);
                    throttled = true;
                    // Bytes handled between the check and here found no throttle to lift.
                    if (undelivered.load() < undeliveredLimit)
                        more = true;
                }
                // Writing goes on while reading is paused, so a slow receiver here doesn't hold up
                // what is sent.
                if (!writeQueued(wantRead, wantWrite)) {
                    failed = true;
                    break;
                }
            }
            // With reading paused and nothing left to write, no socket event is asked for and the
            // eventfd is what ends the wait.
            pollfd fds[2] = {{fd, short((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, more ? 0 : -1) < 0 && errno != EINTR) {
                failure = QString::fromLocal8Bit(std::strerror(errno));
                failed = true;
                break;
            }
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] auto got = ::read(wake, &count, sizeof count);
            }
        }
        if (failed) {
            post([target = currentTarget(), why = failure] { target->finish(why); });
            {
                std::lock_guard lock(mutex);
                // Set here as well as in halt, so a push waiting on another thread gives up now
                // and not only when the connection's thread reaches finish.
                stop = true;
            }
            drained.notify_all();
            return;
        }
        // Cancelled: what was queued (a last message) still leaves, for a short while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        // Before the handshake is through nothing can be sent, so the wait is skipped. The target
        // is already cleared, so chunks that leave now report nothing; finish has answered their
        // callbacks with false.
        while (ready && std::chrono::steady_clock::now() < deadline) {
            bool wantRead = false;
            bool wantWrite = false;
            if (!writeQueued(wantRead, wantWrite))
                break;
            {
                std::lock_guard lock(mutex);
                if (out.empty())
                    break;
            }
            pollfd pfd{fd, short((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0};
            ::poll(&pfd, 1, 50);
        }
        if (ssl && ready) {
            // One call sends the closing alert without waiting for the peer's, so it can tell this
            // end from a cut connection.
            ERR_clear_error();
            SSL_shutdown(ssl);
        }
        ::shutdown(fd, SHUT_RDWR);
    }
};

// Takes over the socket, which the worker closes at its end. A null `tls` means plain TCP. The
// target needs no lock here, as the thread doesn't run before start.
LinkConnection::LinkConnection(int socket, std::shared_ptr<LinkTls> tls, QObject* parent)
    : QObject(parent), worker_(std::make_shared<Worker>())
{
    worker_->fd = socket;
    worker_->tls = std::move(tls);
    worker_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    worker_->target = this;
}

LinkConnection::~LinkConnection() { worker_->halt(); }

// Blocks while it looks up the name and tries each address in turn, so it shouldn't run on the GUI
// thread. Returns a connected socket the caller owns, or throws with the reason of the last
// connect that failed.
int LinkConnection::connectTo(const std::string& host, uint16_t port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int e = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); e != 0)
        throw std::runtime_error("Can't find " + host + ": " + ::gai_strerror(e));
    std::string reason = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ::freeaddrinfo(found);
            return fd;
        }
        // Read before close, which may change errno.
        reason = std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    throw std::runtime_error("Can't connect to " + host + " port " + service + ": " + reason);
}

// Written without a lock and read once by run, so it must be called before start.
void LinkConnection::setMaxBody(uint32_t bytes) { worker_->maxBody = bytes; }

// Works once; later calls do nothing. The thread's function holds its own reference to the worker,
// so its state lives until run returns.
void LinkConnection::start()
{
    if (started_)
        return;
    started_ = true;
    thread_ = LinkThread([worker = worker_] { worker->run(); });
}

void LinkConnection::send(const LinkMessage& message)
{
    if (closed_)
        return;
    auto body = encodeMessage(message);
    if (!body) {
        qCWarning(lcLink) << "A" << messageName(message) << "message holds a number JSON can't carry; not sent";
        return;
    }
    {
        std::lock_guard lock(worker_->mutex);
        QByteArray frame = LinkFrame::encode(LinkFrame::messageKind, *body);
        worker_->queued += frame.size();
        worker_->out.push_back(Worker::Out{std::move(frame), 0, std::nullopt});
    }
    worker_->poke();
}

// `processed` is called later, never from within this call: true once the chunk is written, false
// if the connection is closed or closes first.
void LinkConnection::sendChunk(QByteArray chunk, std::function<void(bool)> processed)
{
    if (closed_) {
        if (processed)
            QTimer::singleShot(0, this, [processed] { processed(false); });
        return;
    }
    const uint64_t id = nextChunk_++;
    if (processed)
        processed_[id] = std::move(processed);
    {
        std::lock_guard lock(worker_->mutex);
        // Header and body go in under one lock, so no other frame can come between them. The body
        // is its own entry so that it is moved, not copied into a frame.
        QByteArray header = LinkFrame::header(LinkFrame::chunkKind, uint32_t(chunk.size()));
        worker_->queued += header.size() + chunk.size();
        worker_->out.push_back(Worker::Out{std::move(header), 0, std::nullopt});
        worker_->out.push_back(Worker::Out{std::move(chunk), 0, id});
    }
    worker_->poke();
}

int64_t LinkConnection::queuedBytes() const
{
    std::lock_guard lock(worker_->mutex);
    return worker_->queued;
}

LinkConnection::ChunkPipe LinkConnection::chunkPipe() const
{
    ChunkPipe pipe;
    pipe.worker_ = worker_;
    return pipe;
}

// Lets another thread feed chunks at the network's pace: it blocks while more than `ahead` bytes
// are queued. With `ahead` 1,000,000 and 1,500,000 queued it waits for 1,000,000; adding 400,000
// then makes 1,400,000, so the queue may pass the mark by one chunk. False means nothing was
// queued.
bool LinkConnection::ChunkPipe::push(QByteArray chunk, int64_t ahead, const std::atomic<bool>& abandoned) const
{
    {
        std::unique_lock lock(worker_->mutex);
        // Abandoning sets no condition of the worker's, so the wait looks at it now and then.
        while (!worker_->stop && !abandoned && worker_->queued > ahead) {
            worker_->wakeBelow = ahead;
            worker_->drained.wait_for(lock, std::chrono::milliseconds(100));
        }
        worker_->wakeBelow = -1;
        if (worker_->stop || abandoned)
            return false;
        QByteArray header = LinkFrame::header(LinkFrame::chunkKind, uint32_t(chunk.size()));
        worker_->queued += header.size() + chunk.size();
        worker_->out.push_back(Worker::Out{std::move(header), 0, std::nullopt});
        worker_->out.push_back(Worker::Out{std::move(chunk), 0, std::nullopt});
    }
    worker_->poke();
    return true;
}

LinkConnection::ReadHold LinkConnection::readHold() const
{
    ReadHold hold;
    hold.worker_ = worker_;
    return hold;
}

// Keeps bytes counted after onChunk returns, for a receiver that handles them elsewhere. For a 5
// MiB chunk held in onChunk the count goes from 5 to 10, back to 5 after deliver, and to 0 on
// release. Each hold needs a release of the same size, or reading may stay paused.
void LinkConnection::ReadHold::hold(int64_t bytes) const { worker_->undelivered += bytes; }

void LinkConnection::ReadHold::release(int64_t bytes) const { worker_->handled(bytes); }

// Queued, so onClose never runs inside the caller and results posted earlier are delivered first.
// What is still in the queue then gets up to half a second to leave.
void LinkConnection::cancel()
{
    QMetaObject::invokeMethod(
        this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
}

void LinkConnection::cancelLater(int ms)
{
    QTimer::singleShot(ms, this, [this] { cancel(); });
}

// The one way a connection ends, with no error when cancelled. Only the first call counts, so a
// failure that arrives after a cancel is ignored.
void LinkConnection::finish(std::optional<QString> error)
{
    if (closed_)
        return;
    closed_ = true;
    worker_->halt();
    if (error)
        qCInfo(lcLink) << "A phone connection ended:" << *error;
    // Any of the callbacks may delete the connection, so it is checked after each one. The map is
    // moved to a local first, so the loop doesn't walk a member that could vanish.
    QPointer<LinkConnection> self(this);
    auto waiting = std::move(processed_);
    processed_.clear();
    for (auto& [id, callback] : waiting) {
        callback(false);
        if (!self)
            return;
    }
    if (onClose)
        onClose(error);
}

void LinkConnection::deliver(std::vector<Delivery> frames, size_t bytes)
{
    QPointer<LinkConnection> self(this);
    for (auto& frame : frames) {
        // A handler may close or delete the connection midway; the rest of the batch is then
        // dropped. `self` is tested first, as closed_ can't be read once the object is gone.
        if (!self || closed_)
            break;
        if (frame.isChunk) {
            if (onChunk)
                onChunk(std::move(frame.chunk));
            continue;
        }
        if (frame.message && onMessage)
            onMessage(std::move(*frame.message));
    }
    if (!self)
        return;
    // The batch is released as a whole, after its last handler, so slow handlers keep the reader
    // paused.
    worker_->handled(int64_t(bytes));
}

void LinkConnection::chunkProcessed(uint64_t id, bool ok)
{
    auto it = processed_.find(id);
    // Chunks sent without a callback have an id too, but no entry here.
    if (it == processed_.end())
        return;
    // Taken out of the map before the call, since the callback may send another chunk, which
    // changes the map, or delete the connection.
    auto callback = std::move(it->second);
    processed_.erase(it);
    callback(ok);
}

}
