#include "link/LinkPeer.h"
#include "link/LinkLog.h"

#include <cctype>

namespace folvia {

namespace {
constexpr qint64 chunkSize = 1 << 20;

std::string hex(const QByteArray& digest) { return digest.toHex().toStdString(); }
}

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
    }
    return {};
}

std::string safeExtension(const std::optional<std::string>& ext)
{
    if (!ext || ext->empty() || ext->size() > 10)
        return "m4a";
    for (unsigned char c : *ext)
        if (c > 0x7f || !std::isalnum(c))
            return "m4a";
    return *ext;
}

LinkPeer::LinkPeer(LinkConnection* connection, Options options, QObject* parent)
    : QObject(parent), link_(connection), options_(options)
{
    connection->setParent(this);
    stall_.setSingleShot(true);
    connect(&stall_, &QTimer::timeout, this, [this] {
        qCWarning(lcLink) << "A song fetch stalled; the phone's connection is dropped";
        endTransfer(LinkTransferError::stalled);
        if (link_)
            link_->cancel();
    });
    QPointer<LinkPeer> self(this);
    connection->onMessage = [self](const LinkMessage& m) {
        if (self)
            self->route(m);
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

LinkPeer::~LinkPeer()
{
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

void LinkPeer::route(const LinkMessage& message)
{
    if (auto* request = std::get_if<Link::FileRequest>(&message)) {
        requests_.push_back(request->ref);
        if (!serving_)
            serveNext();
        return;
    }
    if (auto* start = std::get_if<Link::FileStart>(&message)) {
        if (incoming_ && incoming_->ref == start->ref) {
            if (start->size < 0) {
                endTransfer(LinkTransferError::corrupted);
                return;
            }
            incoming_->size = start->size;
            stall_.start(options_.fetchStall);
            if (incoming_->progress)
                incoming_->progress(0, start->size);
        }
        return;
    }
    if (auto* end = std::get_if<Link::FileEnd>(&message)) {
        if (incoming_ && incoming_->ref == end->ref) {
            incoming_->file.close();
            const std::string md5 = hex(incoming_->hasher.result());
            if (md5 != end->md5 || incoming_->received != incoming_->size)
                endTransfer(LinkTransferError::corrupted);
            else
                endTransfer(md5);
        }
        return;
    }
    if (auto* unavailable = std::get_if<Link::FileUnavailable>(&message)) {
        if (incoming_ && incoming_->ref == unavailable->ref)
            endTransfer(LinkTransferError::unavailable);
        return;
    }
    if (onMessage)
        onMessage(message);
}

void LinkPeer::chunk(QByteArray bytes)
{
    if (!incoming_)
        return;
    // Bytes past the announced size (or before any announcement) end the transfer as damaged.
    if (incoming_->size < 0 || incoming_->received + bytes.size() > incoming_->size) {
        qCWarning(lcLink) << "The phone sent more bytes than it announced; the song is refused";
        endTransfer(LinkTransferError::corrupted);
        return;
    }
    if (incoming_->file.write(bytes) != bytes.size()) {
        endTransfer(QStringLiteral("The song couldn't be written: %1").arg(incoming_->file.errorString()));
        return;
    }
    incoming_->hasher.addData(bytes);
    incoming_->received += bytes.size();
    stall_.start(options_.fetchStall);
    if (incoming_->progress)
        incoming_->progress(incoming_->received, incoming_->size);
}

void LinkPeer::fetch(const FileRef& ref, const std::filesystem::path& destination,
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
    if (!in->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        later(QStringLiteral("The song couldn't be written: %1").arg(in->file.errorString()));
        return;
    }
    in->progress = std::move(progress);
    in->done = std::move(done);
    incoming_ = std::move(in);
    stall_.start(options_.fetchStall);
    send(Link::FileRequest{ref});
}

void LinkPeer::endTransfer(FetchResult result)
{
    if (!incoming_)
        return;
    stall_.stop();
    std::unique_ptr<Incoming> in = std::move(incoming_);
    in->file.close();
    if (!std::holds_alternative<std::string>(result)) {
        std::error_code ignored;
        std::filesystem::remove(in->path, ignored);
    }
    if (in->done)
        in->done(std::move(result));
}

void LinkPeer::closedByNetwork()
{
    if (closed_)
        return;
    closed_ = true;
    requests_.clear();
    serving_.reset();
    QPointer<LinkPeer> self(this);
    endTransfer(LinkTransferError::disconnected);
    if (self && onClose)
        onClose();
}

void LinkPeer::serveNext()
{
    while (!serving_ && !requests_.empty() && !closed_) {
        const FileRef ref = requests_.front();
        requests_.pop_front();
        std::optional<std::filesystem::path> path = serveFile ? serveFile(ref) : std::nullopt;
        auto serving = std::make_unique<Serving>();
        serving->ref = ref;
        if (path)
            serving->file.setFileName(QString::fromStdString(path->string()));
        if (!path || !serving->file.open(QIODevice::ReadOnly)) {
            if (path)
                qCWarning(lcLink) << "A requested song can't be opened:" << serving->file.errorString();
            send(Link::FileUnavailable{ref});
            continue;
        }
        serving_ = std::move(serving);
        send(Link::FileStart{ref, std::max<int64_t>(0, serving_->file.size())});
        sendNextChunk();
    }
}

void LinkPeer::sendNextChunk()
{
    if (!serving_ || closed_ || !link_)
        return;
    QByteArray bytes = serving_->file.read(chunkSize);
    if (bytes.isEmpty()) {
        if (serving_->file.error() != QFileDevice::NoError) {
            qCWarning(lcLink) << "A song being sent can't be read:" << serving_->file.errorString();
            serving_.reset();
            link_->cancel();
            return;
        }
        finishServing();
        return;
    }
    serving_->hasher.addData(bytes);
    QPointer<LinkPeer> self(this);
    link_->sendChunk(std::move(bytes), [self](bool ok) {
        if (!self)
            return;
        if (!ok) {
            self->serving_.reset();
            return;
        }
        self->sendNextChunk();
    });
}

void LinkPeer::finishServing()
{
    std::unique_ptr<Serving> served = std::move(serving_);
    send(Link::FileEnd{served->ref, hex(served->hasher.result())});
    if (fileServed)
        fileServed(served->ref);
    serveNext();
}

}
