// Before Qt's headers: glib names a member "signals", a word Qt's headers take for themselves.
#include <libsecret/secret.h>

#include "link/LinkSecrets.h"
#include "link/LinkLog.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folvia {

namespace {

constexpr char serviceName[] = "com.Zanth.Folvia.link";

// Keeps no copy of the keys in memory: each operation reads the whole file again, and a change is
// a read, an edit of the map and a full rewrite.
class FileSecrets : public LinkSecrets {
public:
    explicit FileSecrets(std::filesystem::path file) : file_(std::move(file)) {}

    std::optional<QByteArray> key(const std::string& phoneID) override
    {
        // A missing file, one that isn't JSON and an unknown phone all end here the same way, as
        // an entry that isn't a string, and so as no key.
        const QJsonValue entry = read().value(QString::fromStdString(phoneID));
        if (!entry.isString())
            return std::nullopt;
        auto decoded =
            QByteArray::fromBase64Encoding(entry.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Base64 of 32 bytes is 44 characters; text that decodes to 31 or 33 bytes counts as no
        // key, so callers don't get one of another length.
        if (!decoded || decoded.decoded.size() != 32)
            return std::nullopt;
        return decoded.decoded;
    }

    void store(const QByteArray& key, const std::string& phoneID) override
    {
        // The whole map is read first because write replaces the whole file: the other phones'
        // keys survive only by being carried over.
        QJsonObject map = read();
        map[QString::fromStdString(phoneID)] = QString::fromLatin1(key.toBase64());
        write(map);
    }

    void remove(const std::string& phoneID) override
    {
        QJsonObject map = read();
        map.remove(QString::fromStdString(phoneID));
        write(map);
    }

    QString where() const override
    {
        return QStringLiteral("in %1, readable only by you").arg(QString::fromStdString(file_.string()));
    }

private:
    QJsonObject read() const
    {
        QFile f(QString::fromStdString(file_.string()));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Written beside the old file with mode 0600 from the start, flushed, then renamed over it.
    void write(const QJsonObject& map) const
    {
        const QByteArray bytes = QJsonDocument(map).toJson(QJsonDocument::Compact);
        std::error_code error;
        // An error here isn't looked at: if the folder can't be made, opening the temporary file
        // fails and is logged.
        std::filesystem::create_directories(file_.parent_path(), error);
        const std::filesystem::path temporary = file_.string() + ".new";
        // The mode given to open counts only when the file is created; a ".new" file left by an
        // interrupted write keeps its old mode, so fchmod sets it again before any key is written.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            qCWarning(lcLink) << "The phone key file can't be written:" << std::strerror(errno);
            return;
        }
        ::fchmod(fd, 0600);
        bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
        // close stands first so that it runs even when the write or the flush failed; after "ok
        // &&" the descriptor would leak.
        ok = ::close(fd) == 0 && ok;
        if (!ok || ::rename(temporary.c_str(), file_.c_str()) != 0) {
            qCWarning(lcLink) << "The phone key file can't be written:" << std::strerror(errno);
            ::unlink(temporary.c_str());
            return;
        }
        // By now the rename is done and readers see the new keys; the folder is flushed so that
        // the rename itself outlasts a power cut, and a failure is only logged.
        try {
            platform::syncFolder(file_.parent_path());
        } catch (const std::exception& e) {
            qCWarning(lcLink) << "The folder of the phone key file can't be flushed:" << e.what();
        }
    }

    std::filesystem::path file_;
};

const SecretSchema* schema()
{
    // Static because libsecret gets a pointer to it on each call. The nullptr entry ends the
    // attribute list; "account" is the one attribute an item is found by.
    static const SecretSchema s = {serviceName,
                                   SECRET_SCHEMA_NONE,
                                   {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Takes over the error and frees it; with a null error, as after a call that worked, it does
// nothing.
void logError(const char* doing, GError* error)
{
    if (error) {
        qCWarning(lcLink) << doing << error->message;
        g_error_free(error);
    }
}

class ServiceSecrets : public LinkSecrets {
public:
    std::optional<QByteArray> key(const std::string& phoneID) override
    {
        GError* error = nullptr;
        gchar* text = secret_password_lookup_sync(schema(), nullptr, &error, "account", phoneID.c_str(), nullptr);
        logError("A phone's key can't be read from the Secret Service:", error);
        // Null means either that nothing is stored or that the lookup failed; the second was
        // logged just above.
        if (!text)
            return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(QByteArray(text), QByteArray::AbortOnBase64DecodingErrors);
        secret_password_free(text);
        if (!decoded || decoded.decoded.size() != 32)
            return std::nullopt;
        return decoded.decoded;
    }

    void store(const QByteArray& key, const std::string& phoneID) override
    {
        // The old key goes first, so if storing then fails, a later lookup finds nothing rather
        // than the outdated key.
        remove(phoneID);
        GError* error = nullptr;
        const QByteArray text = key.toBase64();
        const std::string label = "Folvia phone link key for " + phoneID;
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.constData(), nullptr,
                                   &error, "account", phoneID.c_str(), nullptr);
        logError("A phone's key can't be stored in the Secret Service:", error);
    }

    void remove(const std::string& phoneID) override
    {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "account", phoneID.c_str(), nullptr);
        logError("A phone's key can't be removed from the Secret Service:", error);
    }

    QString where() const override { return QStringLiteral("in your desktop's keyring (Secret Service)"); }
};

}

std::unique_ptr<LinkSecrets> LinkSecrets::inFile(std::filesystem::path file)
{
    return std::make_unique<FileSecrets>(std::move(file));
}

std::unique_ptr<LinkSecrets> LinkSecrets::inSecretService()
{
    // Without a session bus, libsecret would try to start one; there is no keyring then.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return nullptr;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        qCInfo(lcLink) << "No Secret Service answers; phone keys go to a file:"
                       << (error ? error->message : "no service");
        if (error)
            g_error_free(error);
        return nullptr;
    }
    // The service was fetched only to learn whether one answers; ServiceSecrets keeps no handle,
    // so the reference is given back.
    g_object_unref(service);
    return std::make_unique<ServiceSecrets>();
}

std::unique_ptr<LinkSecrets> LinkSecrets::standard(std::filesystem::path fallbackFile)
{
    if (auto service = inSecretService())
        return service;
    return inFile(std::move(fallbackFile));
}

}
