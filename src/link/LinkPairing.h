#pragma once

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>

namespace folvia {

// The hashes and the key derivation of pairing, the same on both sides of the link
// (OpenSSL's EVP: X25519, SHA-256, HKDF-SHA-256 and the system's secure random generator).
namespace LinkPairing {

inline constexpr char commitmentLabel[] = "Folvia-commit";
inline constexpr char codeLabel[] = "Folvia-code";
inline constexpr char keyLabel[] = "Folvia-link";

// 16 bytes from the secure random generator.
QByteArray nonce();
// SHA-256 of the commitment label, the Mac's public key, the phone's, then the Mac's nonce.
QByteArray commitment(const QByteArray& computerKey, const QByteArray& phoneKey, const QByteArray& computerNonce);
// Four digits: the first four bytes of SHA-256(code label, phone key, Mac key, phone nonce,
// Mac nonce), big-endian, modulo 10,000, with leading zeros.
std::string code(const QByteArray& phoneKey, const QByteArray& computerKey, const QByteArray& phoneNonce,
                 const QByteArray& computerNonce);
// The code of a digest's first four bytes (exposed for its table of cases).
std::string codeOfDigest(const QByteArray& digest);

// An ephemeral X25519 key pair, made fresh for one pairing.
class KeyPair {
public:
    KeyPair();
    ~KeyPair();
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    // The raw 32-byte public key.
    QByteArray publicKey() const;
    // The 32-byte shared key: X25519 with the peer's raw public key, then HKDF-SHA-256 with
    // salt = phone nonce ‖ Mac nonce and info = key label ‖ phone ID ‖ "|" ‖ Mac ID. None when
    // the peer's key is not a usable X25519 key.
    std::optional<QByteArray> sharedKey(const QByteArray& peerPublicKey, const QByteArray& phoneNonce,
                                        const QByteArray& computerNonce, const std::string& phoneID,
                                        const std::string& computerID) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

}

}
