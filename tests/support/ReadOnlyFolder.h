#pragma once

#include <filesystem>
#include <string>

namespace folvia::test {

// Makes a folder read-only for as long as it lives, for root too: root writes past
// permissions, so there the folder is bind-mounted read-only onto itself; anyone else gets
// its permissions taken away. Where neither works, ok() is false and why() says why.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    // Makes the folder writable again before the end of the test.
    void release();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    bool ok_ = false;
    std::string why_;
};

}
