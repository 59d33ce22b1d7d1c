#include "widgets/FileReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace folvia {

void revealFiles(const std::vector<std::filesystem::path>& files)
{
    if (files.empty())
        return;
    QStringList uris;
    for (const auto& file : files)
        uris << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
        auto call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                   QStringLiteral("ShowItems"));
        call << uris << QString();
        bus.call(call, QDBus::NoBlock);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(files.front().parent_path().string())));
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
