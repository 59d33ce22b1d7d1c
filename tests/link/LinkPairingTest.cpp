/*
 * Checks the cryptographic side of pairing a phone with the computer, and the file that keeps the
 * resulting keys. The pairing tests play both sides in one process: each side makes a key pair,
 * takes the other's public key and must reach the same 32-byte key from the same nonces and IDs.
 * The code and the commitment are compared with hashes put together here from the raw inputs. The
 * secrets tests go through a real file in a temporary folder, intact in one and broken off in the
 * other.
 */
#include "link/LinkPairing.h"
#include "link/LinkSecrets.h"
#include "support/TempDir.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace folvia {
namespace {

TEST(LinkPairing, TheCodeIsTheDigestsFirstFourBytesBigEndianModuloTenThousand)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0000002a", "0042"},
        {"ffffffff", "7295"},
        {"00000000", "0000"},
        {"0000270f", "9999"},
        {"00002710", "0000"},
    };
    // Each digest is 32 bytes: the four listed and 28 more of 0x77, which must not sway the code.
    // ffffffff is 4294967295, whose last four digits are 7295; 2a is 42, padded to 0042.
    for (const auto& [hex, code] : cases)
        EXPECT_EQ(LinkPairing::codeOfDigest(QByteArray::fromHex(QByteArray(hex) + QByteArray(56, '7'))), code) << hex;
}

TEST(LinkPairing, TheLabelsHaveTheirFixedLengths)
{
    // sizeof counts the closing zero byte of the array, hence the minus one: "Folvia-commit" has
    // 13 characters.
    EXPECT_EQ(sizeof LinkPairing::commitmentLabel - 1, 13u);
    EXPECT_EQ(sizeof LinkPairing::codeLabel - 1, 11u);
    EXPECT_EQ(sizeof LinkPairing::keyLabel - 1, 11u);
}

TEST(LinkPairing, BothSidesDeriveTheSameKeyAndCode)
{
    LinkPairing::KeyPair mac;
    LinkPairing::KeyPair phone;
    const QByteArray computerNonce = LinkPairing::nonce();
    const QByteArray phoneNonce = QByteArray("phone's nonce of any length");
    EXPECT_EQ(computerNonce.size(), 16);
    EXPECT_NE(computerNonce, LinkPairing::nonce());
    EXPECT_EQ(mac.publicKey().size(), 32);

    // Both calls give the nonces and IDs in the same order, the phone's first; just the key pair
    // and the public key swap sides.
    auto computerSide = mac.sharedKey(phone.publicKey(), phoneNonce, computerNonce, "PHONE", "MAC");
    auto phoneSide = phone.sharedKey(mac.publicKey(), phoneNonce, computerNonce, "PHONE", "MAC");
    ASSERT_TRUE(computerSide);
    ASSERT_TRUE(phoneSide);
    EXPECT_EQ(computerSide->size(), 32);
    EXPECT_EQ(*computerSide, *phoneSide);
    // Every input counts: the IDs, the order of the nonces in the salt.
    EXPECT_NE(*computerSide, *mac.sharedKey(phone.publicKey(), phoneNonce, computerNonce, "PHONE2", "MAC"));
    EXPECT_NE(*computerSide, *mac.sharedKey(phone.publicKey(), computerNonce, phoneNonce, "PHONE", "MAC"));
    // "PHONE|MAC" must not equal "PHON|EMAC": the separator keeps the two IDs apart.
    EXPECT_NE(*computerSide, *mac.sharedKey(phone.publicKey(), phoneNonce, computerNonce, "PHON", "E|MAC"));

    // The hashes, worked out independently: the phone's key first in the code, the Mac's first
    // in the commitment.
    auto sha = [](const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); };
    EXPECT_EQ(LinkPairing::code(phone.publicKey(), mac.publicKey(), phoneNonce, computerNonce),
              LinkPairing::codeOfDigest(sha("Folvia-code" + phone.publicKey() + mac.publicKey() + phoneNonce + computerNonce)));
    // The phone's nonce is no part of the commitment, so it can be worked out before that nonce is
    // known.
    EXPECT_EQ(LinkPairing::commitment(mac.publicKey(), phone.publicKey(), computerNonce),
              sha("Folvia-commit" + mac.publicKey() + phone.publicKey() + computerNonce));
}

TEST(LinkPairing, AMalformedPhoneKeyGivesNoKey)
{
    LinkPairing::KeyPair mac;
    const QByteArray nonce = LinkPairing::nonce();
    // The last key has the right length and must be refused all the same, so checking for 32 bytes
    // isn't enough.
    for (const QByteArray& bad : {QByteArray(), QByteArray(31, '\x05'), QByteArray(33, '\x05'), QByteArray(32, '\0')})
        EXPECT_FALSE(mac.sharedKey(bad, nonce, nonce, "P", "M")) << bad.toHex().toStdString();
}

TEST(LinkSecrets, TheFileKeepsEveryPhonesKeyReadableOnlyByTheUser)
{
    test::TempDir dir;
    const auto file = dir / "support" / "Phone Keys.json";
    auto secrets = LinkSecrets::inFile(file);
    const QByteArray a(32, 'a');
    const QByteArray b(32, 'b');
    EXPECT_FALSE(secrets->key("A"));
    secrets->store(a, "A");
    secrets->store(b, "B");
    secrets->store(b, "A");
    EXPECT_EQ(secrets->key("A"), b);
    EXPECT_EQ(secrets->key("B"), b);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    secrets->remove("A");
    EXPECT_FALSE(secrets->key("A"));
    // A second object over the same path has to read the file, which shows that B's key was
    // written and outlived the removal of A's.
    EXPECT_EQ(LinkSecrets::inFile(file)->key("B"), b);
    EXPECT_TRUE(secrets->where().contains("Phone Keys.json"));
}

TEST(LinkSecrets, ADamagedFileCountsAsNoKeys)
{
    test::TempDir dir;
    const auto file = dir / "keys.json";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        // The closing brace is missing, so the text as a whole isn't valid JSON; a later store
        // must still work.
        std::fputs("{\"A\":\"not base64!\",\"B\":\"c2hvcnQ=\"", f);
        std::fclose(f);
    }
    auto secrets = LinkSecrets::inFile(file);
    EXPECT_FALSE(secrets->key("A"));
    EXPECT_FALSE(secrets->key("B"));
    secrets->store(QByteArray(32, 'c'), "C");
    EXPECT_EQ(secrets->key("C"), QByteArray(32, 'c'));
}

}
}
