#pragma once

#include "sharing/Command.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace folvia::test {

// Records every tool run and answers from a table: (tool, first argument) -> result; tools it
// doesn't know exit 1. `pkexec` runs record the helper's verb and arguments.
class FakeRunner : public CommandRunner {
public:
    struct Run {
        std::string tool;
        std::vector<std::string> args;
    };

    CommandResult run(const std::string& tool, const std::vector<std::string>& args) override
    {
        std::lock_guard lock(mutex_);
        runs_.push_back({tool, args});
        std::string key = tool + " " + (args.empty() ? "" : args[0]);
        if (tool == "/usr/bin/gsettings" && args.size() >= 3)
            key = tool + " " + args[0] + " " + args[2];
        if (answer)
            if (auto found = answer(tool, args))
                return *found;
        auto it = answers.find(key);
        if (it == answers.end())
            return {1, {}, "not here"};
        return it->second;
    }

    std::vector<Run> runs() const
    {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    // The helper runs: each one's arguments after the helper's path.
    std::vector<std::vector<std::string>> adminRuns() const
    {
        std::vector<std::vector<std::string>> out;
        for (const Run& run : runs())
            if (run.tool == "/usr/bin/pkexec")
                out.emplace_back(run.args.begin() + 1, run.args.end());
        return out;
    }

    bool installed(const std::string& tool) override { return !missing.count(tool); }

    std::map<std::string, CommandResult> answers;
    // Tools to report as not installed.
    std::set<std::string> missing;
    std::function<std::optional<CommandResult>(const std::string&, const std::vector<std::string>&)> answer;

private:
    mutable std::mutex mutex_;
    std::vector<Run> runs_;
};

}
