/*
 * Lets one process hold a support folder through a file lock, and lets later ones ask it over a
 * local socket to come forward. The constructor settles whether this process is the holder;
 * listen() sets up a server only in the holder, while askHolderToRaise() is the blocking call of
 * the other side. Both work out the same socket name from the folder. In the holder, accept()
 * queues connections in waiting_, readRequest() answers them, and drop() alone takes them out
 * again.
 */
#include "platform/LibraryClaim.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace folvia::platform {

namespace {

// Connections answered at once, each given this long from its arrival and read no further than
// a request's length; a copy of the app sends one line as soon as it connects.
constexpr size_t maxConnections = 4;
constexpr std::chrono::milliseconds deadline(2000);
constexpr qint64 maxRequest = 16;

}

LibraryClaim::LibraryClaim(std::filesystem::path supportFolder, QObject* parent)
    : QObject(parent), folder_(std::move(supportFolder))
{
    try {
        std::filesystem::create_directories(folder_);
        lock_ = FileLock::take(folder_ / "library.lock", false);
        held_ = lock_.has_value();
    } catch (const std::exception&) {
        logFailure(lcPlatform(), "Couldn't lock the library in " + folder_.string());
        // Reached only by an exception: a lock held elsewhere comes back as an empty optional and
        // leaves held_ false.
        held_ = true;
    }
}

LibraryClaim::~LibraryClaim() = default;

QString LibraryClaim::socketName() const
{
    // Both processes must arrive at one name, so links and dots in the path are resolved before
    // hashing.
    std::error_code error;
    auto absolute = std::filesystem::weakly_canonical(folder_, error);
    if (error)
        absolute = std::filesystem::absolute(folder_, error);
    // 24 of the 64 hex digits keep the name short, as a Unix socket's path has a small length
    // limit.
    const QByteArray key = QCryptographicHash::hash(QByteArray::fromStdString(absolute.string()), QCryptographicHash::Sha256).toHex().left(24);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return runtime + QStringLiteral("/folvia-") + QString::fromLatin1(key);
}

bool LibraryClaim::listen()
{
    if (!held_ || server_)
        return server_ != nullptr;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(int(maxConnections));
    connect(server_, &QLocalServer::newConnection, this, &LibraryClaim::accept);
    const QString name = socketName();
    // Holding the lock, this process is the only one that may answer there: a socket left
    // behind is a dead holder's.
    if (!server_->listen(name) && server_->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name);
        server_->listen(name);
    }
    if (!server_->isListening()) {
        qCWarning(lcPlatform).noquote() << "Couldn't listen for other copies of the app at" << name << ":" << server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    return true;
}

void LibraryClaim::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Full: the oldest goes, none of them having said its line yet.
        if (waiting_.size() >= maxConnections)
            drop(waiting_.front());
        waiting_.push_back(socket);
        socket->setReadBufferSize(maxRequest);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        QTimer::singleShot(deadline, socket, [this, socket] { drop(socket); });
        // The line may have arrived before readyRead was connected, and no further signal would
        // then announce it.
        readRequest(socket);
    }
}

void LibraryClaim::readRequest(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        // The read buffer is full without a line end, so the line could never be completed.
        if (socket->bytesAvailable() >= maxRequest)
            drop(socket);
        return;
    }
    const QByteArray line = socket->readLine(maxRequest);
    if (line == request) {
        emit raiseRequested();
        socket->write(answer);
        socket->flush();
    }
    drop(socket);
}

void LibraryClaim::drop(QLocalSocket* socket)
{
    const auto at = std::find(waiting_.begin(), waiting_.end(), socket);
    if (at == waiting_.end())
        return;
    // The deadline, a disconnection and readRequest() can each come here for one socket; once it
    // is erased, a later call returns above.
    waiting_.erase(at);
    socket->disconnect(this);
    socket->disconnectFromServer();
    socket->deleteLater();
}

bool LibraryClaim::askHolderToRaise(std::chrono::milliseconds wait) const
{
    const auto until = std::chrono::steady_clock::now() + wait;
    // Each step gets what remains of the one wait: of 500 ms, a connection taking 300 leaves 200.
    // Never below zero, since Qt takes -1 as no time limit.
    auto left = [&] {
        return int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count()));
    };
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(left()))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(left()))
        return false;
    QByteArray said;
    // The answer may come in pieces, such as "rai" and "sed\n"; a timeout leaves it partial, which
    // then compares unequal.
    while (!said.contains('\n') && said.size() < maxRequest) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(left()))
            break;
        said += socket.read(maxRequest - said.size());
    }
    return said == answer;
}

}
