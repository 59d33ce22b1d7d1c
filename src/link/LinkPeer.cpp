/*
 * Moves songs over a phone's connection in both directions and passes other messages on to the
 * owner. A fetch sends a request, then takes the announcement, the chunks and the closing digest,
 * writing on the GUI thread while a second thread hashes; the song counts as received only when
 * size and digest agree. Requests from the other side queue up and are served one at a time by a
 * thread that reads, hashes and pushes chunks. Worker threads reach the peer only by queued calls
 * through a target pointer under a mutex, which is cleared when the peer lets go.
 */
#include "link/LinkPeer.h"
#include "link/LinkLog.h"

#include <QMetaObject>

#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folvia {

namespace {
// One mebibyte, used both as the size of a read and as the limit given to the connection's pipe.
constexpr qint64 chunkSize = 1 << 20;
}

LinkMD5::LinkMD5() : context_(EVP_MD_CTX_new())
{
    if (!context_ || EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
        // A constructor that throws gets no destructor call, so the context has to be freed here.
        EVP_MD_CTX_free(context_);
        throw std::runtime_error("MD5 is not available");
    }
}

LinkMD5::~LinkMD5() { EVP_MD_CTX_free(context_); }

void LinkMD5::add(const char* bytes, size_t size)
{
    if (size && EVP_DigestUpdate(context_, bytes, size) != 1)
        throw std::runtime_error("MD5 failed");
}

// Finishes the digest, so it is called once, after the last add(). The result is 32 lowercase hex
// digits, and hashed() compares it as exact text.
std::string LinkMD5::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1)
        throw std::runtime_error("MD5 failed");
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toStdString();
}

// One song being served: the thread that reads and hashes it shares this with the GUI thread.
struct LinkPeer::Serving {
    FileRef ref;
    std::mutex mutex;
    LinkPeer* target = nullptr;  // guarded by mutex; cleared when the peer lets go of the song
    // Atomic because the serving thread hands it to the pipe's push, which looks at it without the
    // mutex.
    std::atomic<bool> abandoned{false};

    // The peer stops waiting for this song; its thread ends at its next chunk.
    void abandon()
    {
        abandoned = true;
        // The thread posts its result under the same mutex. Either it has already posted, or it
        // finds no target; it can't be between the test and the post while the peer goes away.
        std::lock_guard lock(mutex);
        target = nullptr;
    }
};

// One song being received: the GUI thread writes each chunk and hands it here, where a thread of
// its own hashes it meanwhile. The bytes stay counted against the connection until hashed, so
// the connection stops reading when the hashing falls behind.
struct LinkPeer::Hashing {
    std::mutex mutex;
    std::condition_variable waiting;
    std::deque<QByteArray> chunks;  // guarded by mutex, and so are the three below
    bool ended = false;             // every chunk is in
    bool abandoned = false;
    LinkPeer* target = nullptr;
    LinkConnection::ReadHold hold;

    Hashing(LinkPeer* peer, LinkConnection::ReadHold readHold) : target(peer), hold(std::move(readHold)) {}

    void add(QByteArray chunk)
    {
        // Counted before the chunk is queued: the thread could otherwise hash and release it
        // before it was ever held.
        hold.hold(chunk.size());
        {
            std::lock_guard lock(mutex);
            chunks.push_back(std::move(chunk));
        }
        waiting.notify_one();
    }

    void end()
    {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        waiting.notify_one();
    }

    // The peer lets go of the song: what was not hashed yet no longer holds the connection back.
    void abandon()
    {
        // Only chunks still queued are counted. One the thread has already taken out is released
        // by the thread itself, so no byte is released twice.
        int64_t dropped = 0;
        {
            std::lock_guard lock(mutex);
            abandoned = true;
            target = nullptr;
            for (const QByteArray& chunk : chunks)
                dropped += chunk.size();
            chunks.clear();
        }
        hold.release(dropped);
        waiting.notify_one();
    }

    // Takes shared ownership, so the queue and mutex outlive the peer's interest in the song.
    static void run(const std::shared_ptr<Hashing>& self)
    {
        std::string md5;
        try {
            LinkMD5 hasher;
            for (;;) {
                QByteArray chunk;
                {
                    std::unique_lock lock(self->mutex);
                    // Being abandoned wins over everything else. The end of the song counts only
                    // once the queue is empty, so chunks queued before end() are still hashed.
                    self->waiting.wait(lock, [&] { return self->abandoned || self->ended || !self->chunks.empty(); });
                    if (self->abandoned)
                        return;
                    if (self->chunks.empty())
                        break;
                    chunk = std::move(self->chunks.front());
                    self->chunks.pop_front();
                }
                hasher.add(chunk.constData(), size_t(chunk.size()));
                self->hold.release(chunk.size());
            }
            md5 = hasher.hex();
        } catch (const std::exception& e) {
            // No digest matches an empty one: the song fails as damaged rather than unchecked.
            qCWarning(lcLink) << "A song being received can't be hashed:" << e.what();
        }
        // The lock keeps the target alive between the test and the post. The posted call carries
        // self along, so the address hashed() compares can't meanwhile have been reused for a
        // newer song.
        std::lock_guard lock(self->mutex);
        if (self->target)
            QMetaObject::invokeMethod(
                self->target, [target = self->target, self, md5] { target->hashed(self.get(), md5); }, Qt::QueuedConnection);
    }
};

QString describe(LinkTransferError error)
{
    switch (error) {
    case LinkTransferError::unavailable:
        return QStringLiteral("The other side doesn't have that song any more.");
    case LinkTransferError::corrupted:
        return QStringLiteral("The song arrived damaged.");
    case LinkTransferError::disconnected:
        return QStringLiteral("The connection was lost.");
    case LinkTransferError::stalled:
        return QStringLiteral("The phone stopped sending the song, so the connection was dropped.");
    case LinkTransferError::noAnswer:
        return QStringLiteral("The phone didn't send its playlists in time.");
    }
    return {};
}

// Gives an extension fit for a file name: one to ten ASCII letters or digits, else "m4a". "flac"
// comes back as it is and "M4A" keeps its case, while "tar.gz" becomes "m4a" because of the dot.
std::string safeExtension(const std::optional<std::string>& ext)
{
    if (!ext || ext->empty() || ext->size() > 10)
        return "m4a";
    // Unsigned, because std::isalnum is undefined for negative values, which a plain char can
    // have.
    for (unsigned char c : *ext)
        if (c > 0x7f || !std::isalnum(c))
            return "m4a";
    return *ext;
}

LinkPeer::LinkPeer(LinkConnection* connection, Options options, QObject* parent)
    : QObject(parent), link_(connection), options_(options)
{
    // The peer now owns the connection, which Qt deletes with its parent, after the peer's own
    // members are gone. The callbacks below therefore go through a QPointer instead of a bare
    // this.
    connection->setParent(this);
    stall_.setSingleShot(true);
    connect(&stall_, &QTimer::timeout, this, [this] {
        qCWarning(lcLink) << "A song fetch stalled; the phone's connection is dropped";
        // The transfer ends before the connection is cancelled, so its caller hears that it
        // stalled; a close coming first would report a lost connection.
        endTransfer(LinkTransferError::stalled);
        if (link_)
            link_->cancel();
    });
    QPointer<LinkPeer> self(this);
    connection->onMessage = [self](LinkMessage m) {
        if (self)
            self->route(std::move(m));
    };
    connection->onChunk = [self](QByteArray bytes) {
        if (self)
            self->chunk(std::move(bytes));
    };
    connection->onClose = [self](std::optional<QString>) {
        if (self)
            self->closedByNetwork();
    };
}

// A fetch still running leaves no partial file behind, and its done callback is not called.
LinkPeer::~LinkPeer()
{
    if (serving_)
        serving_->abandon();
    if (incoming_ && incoming_->hashing)
        incoming_->hashing->abandon();
    if (incoming_) {
        incoming_->file.close();
        std::error_code ignored;
        std::filesystem::remove(incoming_->path, ignored);
    }
}

void LinkPeer::send(const LinkMessage& message)
{
    if (link_ && !closed_)
        link_->send(message);
}

// Sorts incoming messages: those about files are handled here and go no further, and the rest
// reach onMessage.
void LinkPeer::route(LinkMessage message)
{
    if (auto* request = std::get_if<Link::FileRequest>(&message)) {
        // Requests wait in order of arrival; the queue moves by itself while a song is being
        // served, so serveNext() is needed only when idle.
        requests_.push_back(request->ref);
        if (!serving_)
            serveNext();
        return;
    }
    if (auto* start = std::get_if<Link::FileStart>(&message)) {
        // The other side has moved on from a file being let go.
        lettingGo_.reset();
        // A song without a hashing thread hasn't been announced yet, so a second announcement of
        // the same song changes nothing.
        if (incoming_ && incoming_->ref == start->ref && !incoming_->hashing) {
            // Refusing negative sizes here also keeps the unsigned conversion in the disk check
            // meaningful.
            if (start->size < 0 || !link_) {
                endTransfer(LinkTransferError::corrupted, true);
                return;
            }
            if (incoming_->expected && start->size != *incoming_->expected) {
                qCWarning(lcLink) << "The phone announced a song of" << start->size << "bytes where it listed"
                                  << *incoming_->expected << "; the song is refused";
                endTransfer(LinkTransferError::corrupted, true);
                return;
            }
            // When the free space can't be found out the song is still accepted, and a full disk
            // then shows up as a failed write.
            std::error_code error;
            const auto space = std::filesystem::space(incoming_->path, error);
            if (!error && uintmax_t(start->size) > space.available) {
                qCWarning(lcLink) << "The phone announced a song of" << start->size << "bytes with" << space.available
                                  << "free on the disk; the song is refused";
                endTransfer(QStringLiteral("There isn't room on the disk for the song."), true);
                return;
            }
            incoming_->size = start->size;
            auto hashing = std::make_shared<Hashing>(this, link_->readHold());
            incoming_->hashing = hashing;
            hashingThread_ = LinkThread([hashing] { Hashing::run(hashing); });
            stall_.start(options_.fetchStall);
            if (incoming_->progress)
                incoming_->progress(0, start->size);
        }
        return;
    }
    if (auto* end = std::get_if<Link::FileEnd>(&message)) {
        // Checked first because a refused song may be fetched again at once: the end of the old
        // sending then arrives before the new announcement and must not be taken for the new
        // song's.
        if (lettingGo_ && *lettingGo_ == end->ref) {
            lettingGo_.reset();
            return;
        }
        if (incoming_ && incoming_->ref == end->ref && !incoming_->md5) {
            // Too few bytes, or no announcement at all. The sender is already finished with this
            // song, so there is no rest to let go.
            if (!incoming_->hashing || incoming_->received != incoming_->size) {
                endTransfer(LinkTransferError::corrupted);
                return;
            }
            // The verdict waits for the song's thread to hash what is still queued.
            incoming_->md5 = end->md5;
            // With the digest stored, chunk() ignores later bytes and a repeated end has no
            // effect.
            incoming_->hashing->end();
        }
        return;
    }
    if (auto* unavailable = std::get_if<Link::FileUnavailable>(&message)) {
        if (lettingGo_ && *lettingGo_ == unavailable->ref) {
            lettingGo_.reset();
            return;
        }
        if (incoming_ && incoming_->ref == unavailable->ref && !incoming_->md5)
            endTransfer(LinkTransferError::unavailable);
        return;
    }
    if (onMessage)
        onMessage(std::move(message));
}

// Writes one piece of the song being fetched and queues it for hashing. With 10 bytes announced
// and 8 received, a chunk of 2 completes the song, while a chunk of 3 is refused before any of it
// is written.
void LinkPeer::chunk(QByteArray bytes)
{
    // The rest of a refused file is not the next one's beginning.
    if (lettingGo_ || !incoming_ || incoming_->md5)
        return;
    // Bytes past the announced size (or before any announcement) end the transfer as damaged.
    if (incoming_->size < 0 || incoming_->received + bytes.size() > incoming_->size) {
        qCWarning(lcLink) << "The phone sent more bytes than it announced; the song is refused";
        endTransfer(LinkTransferError::corrupted, true);
        return;
    }
    if (incoming_->file.write(bytes) != bytes.size()) {
        endTransfer(QStringLiteral("The song couldn't be written: %1").arg(incoming_->file.errorString()), true);
        return;
    }
    // Counted before the move below, after which bytes no longer has its size.
    incoming_->received += bytes.size();
    incoming_->hashing->add(std::move(bytes));
    // Restarted by each chunk, so the limit is on silence and not on the length of the whole
    // transfer.
    stall_.start(options_.fetchStall);
    if (incoming_->progress)
        incoming_->progress(incoming_->received, incoming_->size);
}

// Starts the only fetch a peer runs at a time. A refusal is reported after this function has
// returned, so a caller never sees done run inside its own call; if the peer is destroyed first,
// it isn't called.
void LinkPeer::fetch(const FileRef& ref, const std::filesystem::path& destination, std::optional<int64_t> expectedSize,
                     std::function<void(int64_t, int64_t)> progress, std::function<void(FetchResult)> done)
{
    auto later = [this, done](FetchResult result) {
        QTimer::singleShot(0, this, [done, result] { done(result); });
    };
    if (closed_) {
        later(LinkTransferError::disconnected);
        return;
    }
    if (incoming_) {
        later(QStringLiteral("Another song is being fetched from this phone."));
        return;
    }
    auto in = std::make_unique<Incoming>();
    in->ref = ref;
    in->path = destination;
    in->file.setFileName(QString::fromStdString(destination.string()));
    // An existing file at the destination is emptied here and removed if the fetch fails later.
    if (!in->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        later(QStringLiteral("The song couldn't be written: %1").arg(in->file.errorString()));
        return;
    }
    in->expected = expectedSize;
    in->progress = std::move(progress);
    in->done = std::move(done);
    incoming_ = std::move(in);
    // Runs from the request on, so a phone that never answers it is caught too.
    stall_.start(options_.fetchStall);
    send(Link::FileRequest{ref});
}

void LinkPeer::hashed(Hashing* finished, std::string md5)
{
    // A result queued for a song already let go must not decide the one that replaced it.
    if (!incoming_ || incoming_->hashing.get() != finished || !incoming_->md5)
        return;
    if (md5 != *incoming_->md5)
        endTransfer(LinkTransferError::corrupted);
    else
        endTransfer(md5);
}

// The one way out of a running fetch, good or bad: it stops the timer and the hashing, removes the
// file unless the result is a digest, and reports. letRestGo is for refusals while the sender is
// still sending; it makes chunk() drop bytes until the sender moves on.
void LinkPeer::endTransfer(FetchResult result, bool letRestGo)
{
    if (!incoming_)
        return;
    stall_.stop();
    // Moved out first, so that done finds the peer free and may start the next fetch from inside
    // the callback.
    std::unique_ptr<Incoming> in = std::move(incoming_);
    if (letRestGo)
        lettingGo_ = in->ref;
    if (in->hashing)
        in->hashing->abandon();
    in->file.close();
    if (!std::holds_alternative<std::string>(result)) {
        std::error_code ignored;
        std::filesystem::remove(in->path, ignored);
    }
    // Comes last because the callback may destroy the peer; nothing after it touches a member.
    if (in->done)
        in->done(std::move(result));
}

void LinkPeer::closedByNetwork()
{
    if (closed_)
        return;
    // Set before the callbacks run, so a fetch started from one of them is answered as
    // disconnected and send() drops its message.
    closed_ = true;
    requests_.clear();
    if (serving_)
        serving_->abandon();
    serving_.reset();
    // The fetch's callback may destroy the peer, in which case onClose must not be read.
    QPointer<LinkPeer> self(this);
    endTransfer(LinkTransferError::disconnected);
    if (self && onClose)
        onClose();
}

// Answers requests that can't be served with fileUnavailable and goes on until one song is under
// way or the queue is empty. serving_ marks the peer as busy until finishServing() clears it.
void LinkPeer::serveNext()
{
    while (!serving_ && !requests_.empty() && !closed_ && link_) {
        const FileRef ref = requests_.front();
        requests_.pop_front();
        std::optional<std::filesystem::path> path = serveFile ? serveFile(ref) : std::nullopt;
        const int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
        struct stat status {};
        // Only a regular file is a song: a folder opens but can't be read.
        if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            if (path)
                qCWarning(lcLink) << "A requested song can't be opened:" << (fd < 0 ? std::strerror(errno) : "not a file");
            if (fd >= 0)
                ::close(fd);
            send(Link::FileUnavailable{ref});
            continue;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        auto serving = std::make_shared<Serving>();
        serving->ref = ref;
        serving->target = this;
        serving_ = serving;
        // Sent before the thread starts, so the announcement reaches the connection ahead of the
        // song's first chunk.
        send(Link::FileStart{ref, std::max<int64_t>(0, status.st_size)});
        // Reads and hashes a chunk while the connection's thread encrypts and sends the one
        // before it; the pipe holds it back once a chunk is waiting, so memory stays flat.
        servingThread_ = LinkThread([serving, fd, pipe = link_->chunkPipe()] {
            // The thread owns the descriptor from here and closes it after the loop, however that
            // ended. The digest stays empty unless the whole file was read.
            std::optional<std::string> md5;
            bool readFailed = false;
            bool whole = false;
            try {
                LinkMD5 hasher;
                for (;;) {
                    QByteArray bytes(chunkSize, Qt::Uninitialized);
                    qsizetype got = 0;
                    // A read may return less than asked, so the chunk is filled up first. A song
                    // of 2.5 MiB goes out as 1, 1 and 0.5 MiB; the next round gets nothing, which
                    // marks the end of the file.
                    while (got < chunkSize) {
                        const ssize_t n = ::read(fd, bytes.data() + got, size_t(chunkSize - got));
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n < 0) {
                            qCWarning(lcLink) << "A song being sent can't be read:" << std::strerror(errno);
                            readFailed = true;
                        }
                        if (n <= 0)
                            break;
                        got += n;
                    }
                    if (readFailed)
                        break;
                    if (got == 0) {
                        whole = true;
                        break;
                    }
                    bytes.truncate(got);
                    // Hashed before the push, which takes the bytes away.
                    hasher.add(bytes.constData(), size_t(got));
                    if (!pipe.push(std::move(bytes), chunkSize, serving->abandoned))
                        break;
                }
                if (whole)
                    md5 = hasher.hex();
            } catch (const std::exception& e) {
                qCWarning(lcLink) << "A song being sent can't be hashed:" << e.what();
            }
            ::close(fd);
            // As with hashing, the lock keeps the peer from going away between the test and the
            // post.
            std::lock_guard lock(serving->mutex);
            if (serving->target)
                QMetaObject::invokeMethod(
                    serving->target, [target = serving->target, serving, md5] { target->finishServing(serving.get(), md5); },
                    Qt::QueuedConnection);
        });
        return;
    }
}

void LinkPeer::finishServing(Serving* finished, std::optional<std::string> md5)
{
    // The song may have been let go while this call was queued.
    if (!serving_ || serving_.get() != finished)
        return;
    // Moving it out marks the peer as idle, without which serveNext() below would do nothing.
    std::shared_ptr<Serving> served = std::move(serving_);
    served->abandon();
    if (!md5) {
        // A read error: the phone sees the connection end rather than a file cut short.
        if (link_)
            link_->cancel();
        return;
    }
    send(Link::FileEnd{served->ref, *md5});
    if (fileServed)
        fileServed(served->ref);
    serveNext();
}

}
