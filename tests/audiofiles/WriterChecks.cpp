#include "audiofiles/WriterChecks.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

namespace folvia::test {

namespace {

std::string runAndRead(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    if (!process.waitForStarted())
        return {};
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().toStdString();
}

}

std::string pcmDigest(const std::filesystem::path& file)
{
    std::string out = runAndRead("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", QString::fromStdString(file.string()),
                                            "-map", "0:a", "-c:a", "pcm_s16le", "-f", "md5", "-"});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

QJsonObject probe(const std::filesystem::path& file)
{
    std::string out = runAndRead("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json",
                                             QString::fromStdString(file.string())});
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

std::map<std::string, std::string> probedTags(const std::filesystem::path& file)
{
    std::map<std::string, std::string> tags;
    QJsonObject all = probe(file);
    QJsonObject format = all.value("format").toObject().value("tags").toObject();
    for (auto it = format.begin(); it != format.end(); ++it)
        tags[it.key().toLower().toStdString()] = it.value().toString().toStdString();
    // FLAC's Vorbis comments show up on the stream as well as on the format.
    for (const QJsonValue& stream : all.value("streams").toArray()) {
        QJsonObject streamTags = stream.toObject().value("tags").toObject();
        for (auto it = streamTags.begin(); it != streamTags.end(); ++it)
            tags.try_emplace(it.key().toLower().toStdString(), it.value().toString().toStdString());
    }
    return tags;
}

int temporaryFilesIn(const std::filesystem::path& folder)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().rfind(".folvia-", 0) == 0;
    return count;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldSoft_;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}
