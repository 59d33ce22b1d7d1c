/*
 * Computes the values that two devices exchange and compare while pairing, and the key they end up
 * sharing. Each side makes a key pair and a nonce; the commitment binds the computer's nonce to
 * both public keys, the code condenses both keys and both nonces into four digits, and sharedKey
 * turns the key agreement into the link's key. Both sides must feed the same bytes in the same
 * order, or their results differ. A broken crypto library throws in the hashes, the nonce and key
 * making, while sharedKey reports failure as an empty result.
 */
#include "link/LinkPairing.h"
#include "link/LinkLog.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace folvia::LinkPairing {

namespace {

// Hashes the parts as one run of bytes, with no separators or lengths between them, so their order
// is part of the result.
QByteArray sha256(std::initializer_list<QByteArray> parts)
{
    QByteArray digest(32, '\0');
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // After a failed step the rest are skipped, and the context is freed before the throw
    // whichever step failed; freeing null is allowed.
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    for (const auto& part : parts)
        ok = ok && EVP_DigestUpdate(context, part.constData(), size_t(part.size())) == 1;
    ok = ok && EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char*>(digest.data()), &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok)
        throw std::runtime_error("SHA-256 is not available");
    return digest;
}

}

QByteArray nonce()
{
    QByteArray bytes(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("The secure random generator failed");
    return bytes;
}

// The computer's key comes first here, whereas code() starts with the phone's.
QByteArray commitment(const QByteArray& computerKey, const QByteArray& phoneKey, const QByteArray& computerNonce)
{
    return sha256({QByteArray(commitmentLabel), computerKey, phoneKey, computerNonce});
}

// The digest must have at least four bytes, which isn't checked. Bytes 00 01 e2 40 make 123456,
// whose remainder is 3456; bytes 00 00 00 07 give "0007".
std::string codeOfDigest(const QByteArray& digest)
{
    const auto* d = reinterpret_cast<const unsigned char*>(digest.constData());
    // Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more
    // shifted by 24 would not fit a signed int.
    const uint32_t number = (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | uint32_t(d[3]);
    char text[8];
    std::snprintf(text, sizeof text, "%04u", unsigned(number % 10000));
    return text;
}

std::string code(const QByteArray& phoneKey, const QByteArray& computerKey, const QByteArray& phoneNonce,
                 const QByteArray& computerNonce)
{
    return codeOfDigest(sha256({QByteArray(codeLabel), phoneKey, computerKey, phoneNonce, computerNonce}));
}

// Keeps OpenSSL's types out of the header and frees the key pair even when the constructor below
// throws.
struct KeyPair::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

KeyPair::KeyPair() : key_(std::make_unique<Key>())
{
    key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (!key_->pkey)
        throw std::runtime_error("X25519 keys can't be made");
}

// Defined here because the unique_ptr can delete a Key only where its full definition is known.
KeyPair::~KeyPair() = default;

QByteArray KeyPair::publicKey() const
{
    QByteArray raw(32, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key_->pkey, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1)
        throw std::runtime_error("The X25519 public key can't be read");
    raw.resize(qsizetype(length));
    return raw;
}

// The nonces and IDs go in by role, not as "mine" and "theirs": each side passes the phone's in
// the phone's place, or the two derive different keys.
std::optional<QByteArray> KeyPair::sharedKey(const QByteArray& peerPublicKey, const QByteArray& phoneNonce,
                                             const QByteArray& computerNonce, const std::string& phoneID,
                                             const std::string& computerID) const
{
    if (peerPublicKey.size() != 32)
        return std::nullopt;
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(peerPublicKey.constData()),
                                                 size_t(peerPublicKey.size()));
    if (!peer)
        return std::nullopt;
    QByteArray secret(32, '\0');
    size_t secretLength = size_t(secret.size());
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(key_->pkey, nullptr);
    // OpenSSL refuses a peer key of small order, whose shared secret would be all zeros.
    const bool agreed = derive && EVP_PKEY_derive_init(derive) == 1 && EVP_PKEY_derive_set_peer(derive, peer) == 1
                        && EVP_PKEY_derive(derive, reinterpret_cast<unsigned char*>(secret.data()), &secretLength) == 1
                        && secretLength == 32;
    // Both are released before the outcome is looked at, so neither way out leaks them.
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_free(peer);
    if (!agreed)
        return std::nullopt;

    const QByteArray salt = phoneNonce + computerNonce;
    const QByteArray info =
        QByteArray(keyLabel) + QByteArray::fromStdString(phoneID) + QByteArray("|") + QByteArray::fromStdString(computerID);
    QByteArray key(32, '\0');
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The parameters point into secret, salt and info without copying them, so all three must stay
    // alive and unchanged until the derivation is done. A length of 0 for the digest name means it
    // is measured up to its zero byte.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret.data(), size_t(secret.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()),
                                          size_t(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                          size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    const bool derived = context
                         && EVP_KDF_derive(context, reinterpret_cast<unsigned char*>(key.data()), size_t(key.size()),
                                           params)
                                == 1;
    EVP_KDF_CTX_free(context);
    EVP_KDF_free(kdf);
    // Wiped only now because HKDF reads it through the parameters; OPENSSL_cleanse, unlike a plain
    // memset, is not optimised away.
    OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    if (!derived) {
        qCWarning(lcLink) << "HKDF-SHA-256 failed; the pairing gets no key";
        return std::nullopt;
    }
    return key;
}

}
