#include "sharing/Admin.h"

#include "sharing/AdminVerbs.h"

namespace folvia::Admin {

namespace {
// pkexec's own statuses: the prompt was dismissed, or no authorization could be had.
constexpr int dismissed = 126;
}

std::string helperPath()
{
    return FOLVIA_SHARING_HELPER;
}

void run(CommandRunner& runner, const std::vector<std::string>& verbAndArguments)
{
    if (auto why = AdminVerbs::refusal(verbAndArguments))
        throw Failure(*why);
    std::vector<std::string> arguments{helperPath()};
    arguments.insert(arguments.end(), verbAndArguments.begin(), verbAndArguments.end());
    const CommandResult result = runner.run(pkexec, arguments);
    if (result.status == 0)
        return;
    if (result.status == dismissed)
        throw Cancelled();
    const QString message = result.error.trimmed();
    throw Failure(message.isEmpty() ? "The command failed." : message.toStdString());
}

}
