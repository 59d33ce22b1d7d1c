#pragma once

#include "sharing/Command.h"

#include <stdexcept>
#include <string>
#include <vector>

// Changes to the system, each approved once with an administrator's password: pkexec runs our
// fixed helper program (AdminVerbs.h) with one verb and its arguments, and the system's
// password prompt shows the text the helper's policy gives that verb. One call, one prompt.
namespace folvia::Admin {

// A failed action; what() is the text the user is shown.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// The user dismissed the password prompt; nothing is shown for it.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Where the helper is installed; the policy names the same path.
std::string helperPath();
inline constexpr const char* pkexec = "/usr/bin/pkexec";

// Runs the helper with `verbAndArguments` through pkexec and waits. Returns when it succeeded;
// throws Cancelled when the prompt was dismissed, Failure otherwise (the helper's error text,
// trimmed, or "The command failed."). Arguments the helper would refuse are refused here
// first, without a prompt; so is a run while pkexec or the helper isn't installed, with the
// commands that install them. Blocks: never on the GUI thread.
void run(CommandRunner& runner, const std::vector<std::string>& verbAndArguments);

}
