#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace folvia::test {

// Runs a program with arguments and waits for it; returns its exit code (-1 when it could not start).
int runProgram(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr);

// Makes an audio fixture with the ffmpeg command-line tool:
// `seconds` of a sine tone encoded by ffmpeg's choice for the extension of `path`,
// with extra arguments (codec, tags) placed before the output path.
// Fails the calling test when ffmpeg fails.
void makeAudio(const std::filesystem::path& path, double seconds = 1.0,
               const std::vector<std::string>& extraArgs = {});

// Makes `path` (mp3, m4a or flac, by its extension) holding a short tone and, in this order,
// the pictures stored in the files `pictures`, each as it is. Fails the calling test when
// ffmpeg fails.
void makeAudioWithPictures(const std::filesystem::path& path, const std::vector<std::filesystem::path>& pictures);
// Overwrites the first bytes of the copy of `picture` stored in `file`, so that the embedded
// picture no longer decodes while every size and offset in the file stays as it was. (ffmpeg
// muxes only pictures that decode.) Fails the calling test when the copy isn't there.
void spoilEmbeddedPicture(const std::filesystem::path& file, const std::filesystem::path& picture);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The folder holding committed test data (tests/data).
std::filesystem::path dataDir();

// Runs `work`, which must not wait on the named pipes `pipes`, and waits for its end. When it
// hasn't ended after a minute, fails the calling test and lets it go on by opening the pipes'
// other ends (a reader stuck on one then reads its end), then waits for it all the same.
void runDespitePipes(const std::function<void()>& work, const std::vector<std::filesystem::path>& pipes);

}
