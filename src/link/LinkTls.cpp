/*
 * Sets up an OpenSSL context for paired connections, with a pre-shared key in place of
 * certificates. Both factories go through the one constructor and fill in the keys before they
 * hand the object out. During a handshake OpenSSL calls the callback for that side, which finds
 * its LinkTls through the context and copies the key into OpenSSL's buffer. The object must
 * therefore outlive the handshakes made on its context.
 */
#include "link/LinkTls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>
#include <stdexcept>

namespace folvia {

namespace {

constexpr char cipherSuite[] = "PSK-AES128-GCM-SHA256";

LinkTls* owner(SSL* ssl) { return static_cast<LinkTls*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))); }

unsigned int serverCallback(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxLength)
{
    const QByteArray key = identity ? owner(ssl)->keyFor(identity) : QByteArray();
    if (key.isEmpty() || unsigned(key.size()) > maxLength)
        return 0;  // an unknown identity: the handshake fails
    std::memcpy(psk, key.constData(), size_t(key.size()));
    return unsigned(key.size());
}

unsigned int clientCallback(SSL* ssl, const char*, char* identity, unsigned int maxIdentity, unsigned char* psk,
                            unsigned int maxLength)
{
    const LinkTls* tls = owner(ssl);
    const QByteArray& key = tls->clientKey();
    // The identity goes out as a C string, so its terminating zero needs room too: a 36-character
    // ID takes 37 bytes.
    if (tls->identity().size() + 1 > maxIdentity || unsigned(key.size()) > maxLength)
        return 0;
    std::memcpy(identity, tls->identity().c_str(), tls->identity().size() + 1);
    std::memcpy(psk, key.constData(), size_t(key.size()));
    return unsigned(key.size());
}

}

LinkTls::LinkTls(bool server) : server_(server)
{
    context_ = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!context_)
        throw std::runtime_error("TLS can't be set up");
    // The callbacks get only the SSL, so the context carries a bare pointer back to this object.
    SSL_CTX_set_app_data(context_, this);
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    // No certificates and no other suite: the pre-shared key is the only credential.
    if (SSL_CTX_set_cipher_list(context_, cipherSuite) != 1) {
        // A constructor that throws never gets its destructor run, so the context is freed here.
        SSL_CTX_free(context_);
        throw std::runtime_error("The TLS library lacks PSK-AES128-GCM-SHA256");
    }
    // With neither tickets nor a session cache no session is resumed: each connection runs a full
    // handshake and needs its key again.
    SSL_CTX_set_options(context_, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
    // A write may take only part of the data, and a retry may pass the same bytes from a buffer
    // that has moved.
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Songs arrive as a stream of full records: reading ahead takes many of them per system call
    // instead of two calls (header, then body) for each 16 KiB.
    SSL_CTX_set_read_ahead(context_, 1);
    SSL_CTX_set_default_read_buffer_len(context_, 256 << 10);
    if (server)
        SSL_CTX_set_psk_server_callback(context_, serverCallback);
    else
        SSL_CTX_set_psk_client_callback(context_, clientCallback);
}

LinkTls::~LinkTls() { SSL_CTX_free(context_); }

std::shared_ptr<LinkTls> LinkTls::server(std::map<std::string, QByteArray> keys)
{
    std::shared_ptr<LinkTls> tls(new LinkTls(true));
    // The constructor is private, so make_shared can't reach it.
    tls->keys_ = std::move(keys);
    return tls;
}

std::shared_ptr<LinkTls> LinkTls::client(std::string identity, QByteArray key)
{
    std::shared_ptr<LinkTls> tls(new LinkTls(false));
    tls->identity_ = std::move(identity);
    tls->clientKey_ = std::move(key);
    return tls;
}

QByteArray LinkTls::keyFor(const std::string& identity) const
{
    auto it = keys_.find(identity);
    return it == keys_.end() ? QByteArray() : it->second;
}

}
