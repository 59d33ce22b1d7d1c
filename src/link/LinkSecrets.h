#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace folvia {

// The paired phones' 32-byte shared keys, by phone ID. None of the operations reports a
// failure: a key that could not be stored is simply not found later (the reason is logged,
// never the key).
class LinkSecrets {
public:
    virtual ~LinkSecrets() = default;
    virtual std::optional<QByteArray> key(const std::string& phoneID) = 0;
    // Replaces any key stored for the phone.
    virtual void store(const QByteArray& key, const std::string& phoneID) = 0;
    virtual void remove(const std::string& phoneID) = 0;
    // Where keys are kept, in words for the phones page.
    virtual QString where() const = 0;

    // Keys in a JSON file (phone ID → Base64 key), written beside and renamed over, mode 0600.
    static std::unique_ptr<LinkSecrets> inFile(std::filesystem::path file);
    // Keys in the desktop's Secret Service (service "com.Zanth.Folvia.link", account the phone
    // ID); none when no Secret Service answers.
    static std::unique_ptr<LinkSecrets> inSecretService();
    // The Secret Service when one answers, else the file.
    static std::unique_ptr<LinkSecrets> standard(std::filesystem::path fallbackFile);
};

}
