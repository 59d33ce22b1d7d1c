// Writing the library's titles into song files from a confirmed plan, in files per second, for
// 1,000 small files of each format (about 50 KB, as most of a real collection is), against
// mutagen writing the same change into copies of the same files in one Python process without
// flushing. Each pass starts from fresh copies.
//
//   tagedit_write_bench [--files N] [--runs N] [--folder DIR] [--format mp3|flac|m4a]
//
// Each side writes the files --runs times (default 5) and the best and median rates are shown:
// on a shared machine the flushes wait for other processes' writes too. The median CPU time
// each side spent per file (all its threads, user and system) is shown beside them: it hardly
// moves with the machine's load, where the rates do. --format EXT measures one format only.
//
// DIR (default: the temporary folder) should be on the disk the library lives on: the flushes
// are part of what is measured.

#include "platform/Descriptors.h"
#include "store/LibraryStore.h"
#include "store/MusicStore.h"
#include "tagedit/TagWritePlan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;
using namespace folvia;

namespace {

struct Format {
    std::string ext;
    std::string ffmpegArgs;
};

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::cerr << "Failed: " << command << "\n";
        std::exit(1);
    }
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Files per second and CPU microseconds per file, of one side's pass.
struct Pass {
    double rate = 0;
    double cpu = 0;
};

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One small song with a title, an artist and an album, made once per format.
fs::path makeMaster(const fs::path& folder, const Format& format)
{
    const fs::path master = folder / ("master." + format.ext);
    run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i anoisesrc=d=3:a=0.2 -ac 2 " + format.ffmpegArgs + " -metadata title=Old -metadata artist=Artist -metadata album=Album " + quoted(master));
    return master;
}

std::vector<fs::path> copies(const fs::path& master, const fs::path& folder, int count)
{
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / (std::to_string(i) + master.extension().string()));
        fs::copy_file(master, files.back(), fs::copy_options::overwrite_existing);
    }
    return files;
}

Pass folviaPass(const fs::path& work, const fs::path& master, int count)
{
    fs::remove_all(work);
    LibraryStore store(work / "support");
    MusicStore music;
    music.root = work / "Music";
    const std::string ext = master.extension().string().substr(1);
    const std::vector<fs::path> files = copies(master, music.root / "Artist" / "Album", count);
    {
        auto guard = store.lock();
        store.database().transaction([&] {
            for (int i = 0; i < count; ++i) {
                LibraryStore::NewTrack row;
                char id[33];
                std::snprintf(id, sizeof id, "%032x", i + 1);
                row.audioID = id;
                row.fileMD5 = id;
                row.tags.title = "New title " + std::to_string(i);
                row.tags.artist = "Artist";
                row.tags.album = "Album";
                row.groupArtist = "Artist";
                row.storePath = fs::relative(files[size_t(i)], music.root).string();
                row.format = ext;
                row.size = int64_t(fs::file_size(files[size_t(i)]));
                LibraryStore::SourceRecord source;
                source.path = "/in/" + row.storePath;
                store.insert(row, source);
            }
        });
    }
    TagWritePlan plan = TagWritePlan::make("bench");
    for (const Track& track : store.allTracks(""))
        plan.add(track, TagFiles::check(music, track));
    if (int(plan.writes.size()) != count) {
        std::cerr << "The plan holds " << plan.writes.size() << " writes, not " << count << "\n";
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const std::vector<TagFiles::Outcome> outcomes = TagFiles::writePlan(store, music, plan.writes);
    const double cpu = cpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const TagFiles::Outcome& outcome : outcomes) {
        if (outcome.kind != TagFiles::Outcome::Kind::written) {
            std::cerr << "A write failed: " << outcome.why << "\n";
            std::exit(1);
        }
    }
    return {count / seconds, cpu * 1e6 / count};
}

Pass mutagenPass(const fs::path& work, const fs::path& master, int count)
{
    fs::remove_all(work);
    copies(master, work, count);
    const fs::path script = work / "write.py";
    const fs::path out = work / "rate";
    FILE* file = std::fopen(script.c_str(), "w");
    std::fputs("import glob, sys, time\n"
               "import mutagen\n"
               "files = sorted(glob.glob(sys.argv[1] + '/*.' + sys.argv[2]))\n"
               "key = '\\xa9nam' if sys.argv[2] == 'm4a' else 'title'\n"
               "start = time.perf_counter()\n"
               "cpu = time.process_time()\n"
               "for i, name in enumerate(files):\n"
               "    f = mutagen.File(name, easy=(sys.argv[2] != 'm4a'))\n"
               "    f[key] = ['New title %d' % i]\n"
               "    f.save()\n"
               "cpu = time.process_time() - cpu\n"
               "seconds = time.perf_counter() - start\n"
               "open(sys.argv[3], 'w').write('%r %r' % (len(files) / seconds, cpu * 1e6 / len(files)))\n",
               file);
    std::fclose(file);
    run("/usr/bin/python3 " + quoted(script) + " " + quoted(work) + " " + master.extension().string().substr(1) + " " + quoted(out));
    FILE* rate = std::fopen(out.c_str(), "r");
    Pass pass;
    if (!rate || std::fscanf(rate, "%lf %lf", &pass.rate, &pass.cpu) != 2)
        std::exit(1);
    std::fclose(rate);
    return pass;
}

// The median of the values `of` picks from the passes.
double median(const std::vector<Pass>& passes, double Pass::*of)
{
    std::vector<double> values;
    for (const Pass& pass : passes)
        values.push_back(pass.*of);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double best(const std::vector<Pass>& passes)
{
    double rate = 0;
    for (const Pass& pass : passes)
        rate = std::max(rate, pass.rate);
    return rate;
}

}

int main(int argc, char** argv)
{
    // As the app does, so that batches hold as many songs as the app's do.
    folvia::platform::raiseDescriptorLimit();
    int count = 1000;
    int runs = 5;
    fs::path base = fs::temp_directory_path();
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files")
            count = std::atoi(argv[i + 1]);
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--folder")
            base = argv[i + 1];
        else if (option == "--format")
            only = argv[i + 1];
    }
    std::string pattern = (base / "folvia-tagwrite-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const std::vector<Format> formats = {
        {"mp3", "-c:a libmp3lame -b:a 128k -id3v2_version 3"},
        {"flac", "-sample_fmt s16 -ar 8000 -c:a flac"},
        {"m4a", "-c:a aac -b:a 128k"},
    };
    std::printf("%-5s %5s %22s %22s %14s %20s\n", "form", "KB", "Folvia files/s", "mutagen files/s", "ratio",
                "CPU us/file (median)");
    std::printf("%-5s %5s %10s %11s %10s %11s %6s %7s %10s %9s\n", "", "", "best", "median", "best", "median",
                "best", "median", "Folvia", "mutagen");
    for (const Format& format : formats) {
        if (!only.empty() && format.ext != only)
            continue;
        const fs::path master = makeMaster(folder, format);
        // The two sides take turns, so a burst of other writes on the disk falls on both alike.
        std::vector<Pass> ours, theirs;
        for (int run = 0; run < runs; ++run) {
            ours.push_back(folviaPass(folder / "folvia", master, count));
            theirs.push_back(mutagenPass(folder / "mutagen", master, count));
        }
        const double oursMedian = median(ours, &Pass::rate);
        const double theirsMedian = median(theirs, &Pass::rate);
        std::printf("%-5s %5.0f %10.0f %11.0f %10.0f %11.0f %5.2fx %6.2fx %10.0f %9.0f\n", format.ext.c_str(),
                    double(fs::file_size(master)) / 1024, best(ours), oursMedian, best(theirs), theirsMedian,
                    best(ours) / best(theirs), oursMedian / theirsMedian, median(ours, &Pass::cpu),
                    median(theirs, &Pass::cpu));
    }
    fs::remove_all(folder);
}
