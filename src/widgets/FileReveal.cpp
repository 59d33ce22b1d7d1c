#include "widgets/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace folvia {

namespace {

void openFolderOf(const std::filesystem::path& file)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

}

void revealFiles(const std::vector<std::filesystem::path>& files)
{
    if (files.empty())
        return;
    QStringList uris;
    for (const auto& file : files)
        uris << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(files.front());
        return;
    }
    // File managers are usually started by the bus on the first call rather than running, so
    // the call is made whatever runs now; only its failure (no file manager offers the service)
    // falls back to opening the folder.
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    auto call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                               QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    const std::filesystem::path first = files.front();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, first] {
        watcher->deleteLater();
        if (watcher->isError())
            openFolderOf(first);
    });
}

std::vector<std::filesystem::path> existingFiles(const std::vector<std::filesystem::path>& files)
{
    std::vector<std::filesystem::path> found;
    for (const auto& file : files) {
        std::error_code error;
        if (std::filesystem::exists(file, error))
            found.push_back(file);
    }
    return found;
}

}
