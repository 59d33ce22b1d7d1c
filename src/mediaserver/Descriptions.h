#pragma once

#include <QByteArray>
#include <QString>

#include <map>

// The UPnP documents of the media server: the device description and the three service
// descriptions (SCPD), and the names that the descriptions, SSDP and the control actions share.
namespace folvia::Descriptions {

inline const QString contentDirectoryType = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
inline const QString connectionManagerType = QStringLiteral("urn:schemas-upnp-org:service:ConnectionManager:1");
inline const QString registrarType = QStringLiteral("urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1");
inline const QString registrarID = QStringLiteral("urn:microsoft.com:serviceId:X_MS_MediaReceiverRegistrar");
inline const QString deviceType = QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1");

// The device description: the friendly name and version escaped, the icons listed by their
// file names ("48.png", …) whose first piece is a number.
QString device(const QString& name, const QString& version, const QString& uuid,
               const std::map<QString, QByteArray>& icons);
QString iconList(const std::map<QString, QByteArray>& icons);

// The three service descriptions, each made once.
const QString& contentDirectory();
const QString& connectionManager();
const QString& registrar();

}
