/*
 * Runs one administrator action through pkexec and turns its outcome into a plain return or an
 * exception. The argument texts are checked first, then the presence of both programs, and only
 * then does the run start that may bring up a prompt.
 */
#include "sharing/Admin.h"

#include "sharing/AdminVerbs.h"

namespace folvia::Admin {

std::string helperPath()
{
    return FOLVIA_SHARING_HELPER;
}

namespace {

// pkexec's own status when the prompt was dismissed.
constexpr int dismissed = 126;

// What isn't installed of the two programs an administrator action needs, and how to install
// it; empty when both are there.
std::string missingPrograms(CommandRunner& runner)
{
    std::string missing;
    if (!runner.installed(pkexec))
        missing = "Changing the system's sharing needs pkexec, which isn't installed. Install it with "
                  "“sudo apt-get install pkexec”.";
    // Both programs are looked for even if the first is missing, so the user reads all the
    // instructions in one message.
    if (!runner.installed(helperPath()))
        missing += std::string(missing.empty() ? "" : " ")
                   + "Folvia's sharing helper isn't installed. In Folvia's source folder, run "
                     "“cmake --build build/release --target folvia-sharing-helper”, then "
                     "“sudo cmake --install build/release --component sharing-helper”.";
    return missing;
}

}

void run(CommandRunner& runner, const std::vector<std::string>& verbAndArguments)
{
    if (auto why = AdminVerbs::refusal(verbAndArguments))
        throw Failure(*why);
    if (const std::string missing = missingPrograms(runner); !missing.empty())
        throw Failure(missing);
    // pkexec takes the program to run as its first argument, so the helper's path goes before the
    // verb.
    std::vector<std::string> arguments{helperPath()};
    arguments.insert(arguments.end(), verbAndArguments.begin(), verbAndArguments.end());
    const CommandResult result = runner.run(pkexec, arguments);
    if (result.status == 0)
        return;
    // Tested before the general failure, or a dismissed prompt would be shown to the user as an
    // error.
    if (result.status == dismissed)
        throw Cancelled();
    const QString message = result.error.trimmed();
    throw Failure(message.isEmpty() ? "The command failed." : message.toStdString());
}

}
