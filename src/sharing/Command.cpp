/*
 * Runs a tool with QProcess, waits for it without a time limit and reports the outcome as a
 * CommandResult instead of throwing.
 */
#include "sharing/Command.h"

#include <QProcess>
#include <QStringList>

#include <unistd.h>

namespace folvia {

bool CommandRunner::installed(const std::string& tool)
{
    return access(tool.c_str(), X_OK) == 0;
}

CommandResult SystemCommandRunner::run(const std::string& tool, const std::vector<std::string>& args)
{
    QStringList arguments;
    for (const std::string& arg : args)
        arguments << QString::fromStdString(arg);
    QProcess process;
    process.setProgram(QString::fromStdString(tool));
    process.setArguments(arguments);
    // The tool reads this process's own standard input instead of a pipe from QProcess.
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    if (!process.waitForStarted(-1))
        return {-1, {}, process.errorString()};
    process.waitForFinished(-1);
    CommandResult result;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    // QProcess collects both streams while it waits, so they can be read after the tool has ended.
    result.error = QString::fromUtf8(process.readAllStandardError());
    // The exit code means something only after a normal exit, so a crash gives -1.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

std::shared_ptr<CommandRunner> SystemCommandRunner::shared()
{
    static const auto runner = std::make_shared<SystemCommandRunner>();
    return runner;
}

}
