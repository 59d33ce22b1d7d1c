#include "mediaserver/SearchBudget.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

uint32_t ip(const char* text)
{
    return inet_addr(text);
}

// Searches from `source`, `count` of them spread evenly over [from, to), and how many were answered.
int answered(SearchBudget& budget, uint32_t source, int count, double from, double to)
{
    int yes = 0;
    for (int i = 0; i < count; ++i)
        yes += budget.admit(source, from + (to - from) * i / count).answer ? 1 : 0;
    return yes;
}

}

TEST(SearchBudget, AFloodingSourceGetsItsBurstThenItsRateAndOthersAreStillAnswered)
{
    SearchBudget budget({.sourceBurst = 20, .sourceRate = 0.5, .totalBurst = 60, .totalRate = 10});
    const uint32_t flooder = ip("198.18.0.3");
    const uint32_t player = ip("198.18.0.2");
    EXPECT_EQ(answered(budget, flooder, 50'000, 100, 101), 20);
    EXPECT_TRUE(budget.admit(player, 101).answer);
    // Ten more seconds give the flooder five more searches, however many it sends.
    EXPECT_EQ(answered(budget, flooder, 50'000, 101, 111), 5);
    EXPECT_EQ(answered(budget, player, 3, 111, 112), 3);
}

TEST(SearchBudget, ACrowdOfSourcesSharesOneBudget)
{
    SearchBudget budget({.sourceBurst = 20, .sourceRate = 0.5, .totalBurst = 60, .totalRate = 10, .maxSources = 100'000});
    int yes = 0;
    for (uint32_t i = 0; i < 1000; ++i)
        yes += budget.admit(htonl(0xC6120000u + i), 50).answer ? 1 : 0;
    EXPECT_EQ(yes, 60);
    yes = 0;
    for (uint32_t i = 0; i < 1000; ++i)
        yes += budget.admit(htonl(0xC6130000u + i), 50 + 2.0 * i / 1000).answer ? 1 : 0;
    EXPECT_NEAR(yes, 20, 1);
}

TEST(SearchBudget, TheSourcesKeptAreBoundedAndTheOneHeardFromLongestAgoGoes)
{
    SearchBudget budget({.sourceBurst = 1, .sourceRate = 0.001, .totalBurst = 1000, .totalRate = 1000, .maxSources = 4});
    for (uint32_t i = 1; i <= 4; ++i)
        EXPECT_TRUE(budget.admit(i, i).answer);
    // Source 1 spent its search; it searches again and so is heard from most lately.
    EXPECT_FALSE(budget.admit(1, 5).answer);
    EXPECT_TRUE(budget.admit(9, 6).answer);
    EXPECT_EQ(budget.sources(), 4u);
    EXPECT_FALSE(budget.admit(1, 7).answer);  // still known, still spent
    EXPECT_TRUE(budget.admit(2, 8).answer);   // forgotten, back with a full bucket
    EXPECT_EQ(budget.sources(), 4u);
}

TEST(SearchBudget, TheAppIsToldOfASearcherAtMostOnceASecond)
{
    SearchBudget budget({.sourceBurst = 1000, .sourceRate = 1000, .totalBurst = 1000, .totalRate = 1000});
    const uint32_t a = ip("198.18.0.2");
    const uint32_t b = ip("198.18.0.4");
    int toldA = 0;
    int toldB = 0;
    // Both search ten times a second for three seconds.
    for (int tick = 0; tick < 30; ++tick) {
        const SearchBudget::Verdict first = budget.admit(a, 10 + tick * 0.1);
        const SearchBudget::Verdict second = budget.admit(b, 10 + tick * 0.1 + 0.05);
        EXPECT_TRUE(first.answer && second.answer);
        toldA += first.tell ? 1 : 0;
        toldB += second.tell ? 1 : 0;
    }
    EXPECT_EQ(toldA, 3);
    EXPECT_EQ(toldB, 3);
    // A refused search tells nothing.
    SearchBudget tight({.sourceBurst = 1, .sourceRate = 0.001});
    EXPECT_TRUE(tight.admit(a, 10).tell);
    EXPECT_FALSE(tight.admit(a, 12).tell);
}
