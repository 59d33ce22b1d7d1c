#pragma once

#include <QByteArray>

#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace folvia {

// The TLS side of paired connections: TLS 1.2 only, the one cipher suite
// TLS_PSK_WITH_AES_128_GCM_SHA256 (0x00A8), no certificate; the phone's ID is the PSK identity
// and picks its key.
class LinkTls {
public:
    ~LinkTls();
    LinkTls(const LinkTls&) = delete;
    LinkTls& operator=(const LinkTls&) = delete;

    // The listener's side: one key per phone ID.
    static std::shared_ptr<LinkTls> server(std::map<std::string, QByteArray> keys);
    // A phone's side: its ID and key.
    static std::shared_ptr<LinkTls> client(std::string identity, QByteArray key);

    SSL_CTX* context() const { return context_; }
    bool isServer() const { return server_; }

    // The key of a phone ID; empty when none.
    QByteArray keyFor(const std::string& identity) const;
    const std::string& identity() const { return identity_; }
    const QByteArray& clientKey() const { return clientKey_; }

private:
    LinkTls(bool server);

    SSL_CTX* context_ = nullptr;
    bool server_ = false;
    std::map<std::string, QByteArray> keys_;
    std::string identity_;
    QByteArray clientKey_;
};

}
