#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace folvia {

// What one run of a command-line tool gave back. Both streams are decoded as UTF-8, invalid
// bytes replaced; nothing is trimmed.
struct CommandResult {
    int status = -1;  // the exit status; -1 when the tool could not be started or was killed
    QString output;
    QString error;
};

// Runs command-line tools for the sharing feature. Every probe of the system's state and every
// administrator action goes through one of these, so tests hand in a fake that records what
// would run and answers as the system would.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs `tool` (an absolute path) with `args` (the tool's own name not among them), with the
    // user's rights, no shell, the environment inherited. Blocks until the tool exits: never on
    // the GUI thread. Never throws.
    virtual CommandResult run(const std::string& tool, const std::vector<std::string>& args) = 0;
    // True when `tool` (an absolute path) is there for this user to run.
    virtual bool installed(const std::string& tool);
};

// The runner of the real system.
class SystemCommandRunner : public CommandRunner {
public:
    CommandResult run(const std::string& tool, const std::vector<std::string>& args) override;
    static std::shared_ptr<CommandRunner> shared();
};

}
