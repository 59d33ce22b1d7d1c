#include "mediaserver/SearchBudget.h"

#include <algorithm>

namespace folvia {

SearchBudget::SearchBudget(Limits limits) : limits_(limits)
{
    total_ = {limits_.totalBurst, 0};
}

bool SearchBudget::Bucket::take(double now, double burst, double rate)
{
    // A clock read earlier on another path may be a little behind: time never runs backwards here.
    if (now > at) {
        tokens = std::min(burst, tokens + (now - at) * rate);
        at = now;
    }
    if (tokens < 1)
        return false;
    tokens -= 1;
    return true;
}

SearchBudget::Source& SearchBudget::find(uint32_t source, double now)
{
    const auto found = sources_.find(source);
    if (found != sources_.end())
        return found->second;
    if (sources_.size() >= limits_.maxSources) {
        const auto oldest = std::min_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
            return a.second.lastHeard < b.second.lastHeard;
        });
        sources_.erase(oldest);
    }
    Source fresh;
    fresh.bucket = {limits_.sourceBurst, now};
    return sources_.emplace(source, fresh).first->second;
}

SearchBudget::Verdict SearchBudget::admit(uint32_t source, double now)
{
    Source& entry = find(source, now);
    entry.lastHeard = now;
    // The source's own bucket first: a flooding source spends none of the shared one, which
    // stays for everybody else.
    if (!entry.bucket.take(now, limits_.sourceBurst, limits_.sourceRate))
        return {};
    if (!total_.take(now, limits_.totalBurst, limits_.totalRate)) {
        entry.bucket.tokens += 1;  // not answered: the source keeps its search
        return {};
    }
    Verdict verdict{.answer = true};
    if (now - entry.lastTold >= limits_.tellSpacing) {
        entry.lastTold = now;
        verdict.tell = true;
    }
    return verdict;
}

}
