#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace folvia {

// How many network searches the discovery answers, and which of them the app is told of.
//
// A search costs a datagram of a few hundred bytes and draws up to six replies, so an unchecked
// flood of searches makes the server a reflector: twenty times the bytes, aimed at whatever
// source address the searches were forged with. A control point searches a few times when it
// starts and then a few times a minute; each source address has a bucket of searches that
// refills at that pace, and all sources together share one more, so that a crowd of forged
// sources is bounded too. The table of sources is bounded: when it is full, the source heard
// from longest ago gives way (it comes back with a full bucket, which the shared one still
// bounds).
//
// The app is told of a searcher at most once a second: every telling is a task for the main
// thread, and a player that searches in a burst is the same player.
class SearchBudget {
public:
    struct Limits {
        double sourceBurst = 20;  // searches a source may make at once
        double sourceRate = 0.5;  // searches per second a source gets back
        double totalBurst = 60;
        double totalRate = 10;
        size_t maxSources = 512;
        double tellSpacing = 1;  // seconds between two tellings of one searcher
    };
    struct Verdict {
        bool answer = false;
        bool tell = false;  // answered, and the app was not told of this searcher in the last second
    };

    SearchBudget() : SearchBudget(Limits{}) {}
    explicit SearchBudget(Limits limits);

    // One search from `source` at `now` (seconds on a steady clock), to be answered or not.
    Verdict admit(uint32_t source, double now);
    size_t sources() const { return sources_.size(); }

private:
    struct Bucket {
        double tokens = 0;
        double at = 0;  // when `tokens` was last brought up to date

        bool take(double now, double burst, double rate);
    };
    struct Source {
        Bucket bucket;
        double lastHeard = 0;
        double lastTold = -1e300;
    };

    Source& find(uint32_t source, double now);

    Limits limits_;
    Bucket total_;
    std::unordered_map<uint32_t, Source> sources_;
};

}
