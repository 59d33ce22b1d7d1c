/*
 * Makes the media files that tests work on by running ffmpeg, and reads, writes and damages files
 * as whole byte strings. The picture helper only assembles arguments and hands them to the plain
 * audio helper, which runs the program and fails the test on a non-zero exit.
 */
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>

namespace folvia::test {

// Returns -1 both when the program can't start, leaving output untouched, and when it crashes.
// There is no time limit on the run.
int runProgram(const std::string& program, const std::vector<std::string>& args, std::string* output)
{
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(program), list);
    if (!process.waitForStarted())
        return -1;
    process.waitForFinished(-1);
    if (output)
        *output = process.readAll().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The extra arguments stand between the tone and the output path, so they may add inputs as well
// as output options. A failed assertion returns from this function only; the caller carries on.
void makeAudio(const std::filesystem::path& path, double seconds, const std::vector<std::string>& extraArgs)
{
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back(path.string());
    std::string out;
    int rc = runProgram("ffmpeg", args, &out);
    ASSERT_EQ(rc, 0) << "ffmpeg failed for " << path << ": " << out;
}

void makeAudioWithPictures(const std::filesystem::path& path, const std::vector<std::filesystem::path>& pictures)
{
    std::vector<std::string> inputs;
    std::vector<std::string> maps = {"-map", "0"};
    // Input 0 is the tone, so picture i is input i + 1: two pictures give the maps 0, 1 and 2.
    for (size_t i = 0; i < pictures.size(); ++i) {
        inputs.insert(inputs.end(), {"-i", pictures[i].string()});
        maps.insert(maps.end(), {"-map", std::to_string(i + 1)});
    }
    // All inputs must come before the maps, because ffmpeg applies options to the next file named.
    std::vector<std::string> args = inputs;
    args.insert(args.end(), maps.begin(), maps.end());
    args.insert(args.end(), {"-c:v", "copy", "-disposition:v", "attached_pic"});
    if (path.extension() == ".mp3")
        args.insert(args.end(), {"-id3v2_version", "3"});
    makeAudio(path, 0.3, args);
}

void spoilEmbeddedPicture(const std::filesystem::path& file, const std::filesystem::path& picture)
{
    std::string bytes = readFile(file);
    const std::string image = readFile(picture);
    const size_t at = bytes.find(image);
    ASSERT_NE(at, std::string::npos) << picture << " is not stored as it is in " << file;
    // Overwriting eight bytes in place keeps the file's length, so sizes and offsets stored in it
    // still hold.
    bytes.replace(at, 8, 8, '\0');
    writeFile(file, bytes);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    out << bytes;
}

std::filesystem::path dataDir()
{
    return std::filesystem::path(FOLVIA_SOURCE_DIR) / "tests" / "data";
}

void runDespitePipes(const std::function<void()>& work, const std::vector<std::filesystem::path>& pipes)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "not done after a minute: held back by a named pipe, or by work that never ends";
        // The test has already failed; this loop only lets it end, as the future's destructor
        // would wait for the thread too. It repeats because the work may go on to block on another
        // pipe.
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            for (const auto& pipe : pipes) {
                // Without a reader this open fails at once instead of blocking. With one, it
                // releases a reader waiting to open, and the close then gives it end of file.
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    // Rethrows here whatever the work threw on its own thread.
    done.get();
}

}
