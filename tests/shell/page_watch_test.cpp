#include "shell/page_watch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using shell::PageRestarts;
using shell::PageWatch;
using std::chrono::minutes;
using std::chrono::seconds;

const PageWatch::Clock::time_point start{};

// The window's timer: hung() and then, unless the page was taken for hung,
// a new question, as the window's tick does.
bool tick(PageWatch& watch, PageWatch::Clock::time_point now) {
    if (watch.hung(now)) {
        return true;
    }
    watch.asked(now);
    return false;
}

// The window asks every 5 s and takes the page for hung after 30 s without
// an answer: a page that answers late, or not at all, and one that comes
// back after its process was restarted.
TEST(PageWatch, TakesThePageForHungOnlyOnceItsOldestQuestionWaitedTheLimit) {
    PageWatch watch(seconds(5), seconds(30));
    for (int tick = 0; tick <= 5; ++tick) {
        EXPECT_FALSE(watch.hung(start + seconds(5 * tick))) << "at " << 5 * tick << " s";
        watch.asked(start + seconds(5 * tick));
    }
    // Later questions do not move the wait's start: 30 s after the first.
    EXPECT_TRUE(watch.hung(start + seconds(30)));
    for (int second = 35; second <= 300; second += 5) {
        EXPECT_FALSE(watch.hung(start + seconds(second))) << "reported once, not at " << second;
    }

    // The new process answers: the watch starts afresh.
    watch.answered();
    for (int second = 305; second < 335; second += 5) {
        EXPECT_FALSE(tick(watch, start + seconds(second))) << "at " << second << " s";
    }
    EXPECT_TRUE(watch.hung(start + seconds(335)));
}

TEST(PageWatch, NeverTakesAPageThatAnswersForHungHoweverLongItRuns) {
    PageWatch watch(seconds(5), seconds(30));
    for (int tick = 0; tick < 1000; ++tick) {
        const auto now = start + seconds(5 * tick);
        ASSERT_FALSE(watch.hung(now)) << "at " << 5 * tick << " s";
        watch.asked(now);
        // A busy page answers 15 s late, within the limit.
        if (tick % 4 == 3) {
            watch.answered();
        }
    }
    EXPECT_FALSE(watch.hung(start + seconds(10'000))) << "nothing asked since the last answer";
}

// The window's own main loop stands still while a question is out: its
// timer ticks late, and the answer, which came meanwhile, is read only
// after the late tick. Each case gives the seconds at which the timer ran
// and the tick after which the answer was read, if it was.
struct StalledLoop {
    const char* name;
    std::vector<int> ticks;
    std::optional<int> answer_read_after;
    std::optional<int> taken_for_hung_at;  // none: never
};

void PrintTo(const StalledLoop& loop, std::ostream* out) {
    *out << loop.name;
}

class PageWatchStalledLoop : public testing::TestWithParam<StalledLoop> {};

TEST_P(PageWatchStalledLoop, CountsOnlyTimeInWhichTheAnswerCouldHaveBeenRead) {
    const StalledLoop& loop = GetParam();
    PageWatch watch(seconds(5), seconds(30));
    std::optional<int> taken_at;
    for (const int second : loop.ticks) {
        if (tick(watch, start + seconds(second)) && !taken_at) {
            taken_at = second;
        }
        if (loop.answer_read_after == second) {
            watch.answered();
        }
    }
    EXPECT_EQ(taken_at, loop.taken_for_hung_at);
}

INSTANTIATE_TEST_SUITE_P(
    , PageWatchStalledLoop,
    testing::Values(
        // A 40 s copy of a sound on the main thread, just after a question.
        StalledLoop{"BlockedLongerThanTheLimit", {0, 40, 45, 50}, 40, std::nullopt},
        // The same, blocked for ten minutes (a suspended PC).
        StalledLoop{"BlockedForMinutes", {0, 600, 605}, 600, std::nullopt},
        // Two long stalls in a row, with the answer read only after both.
        StalledLoop{"TwoStallsInARow", {0, 35, 70, 75}, 70, std::nullopt},
        // A sound server that holds the loop 5 s at every call: every tick
        // is 5 s late, and the answer is read after the fourth.
        StalledLoop{"LateAtEveryTick", {0, 10, 20, 30, 40, 50}, 40, std::nullopt},
        // A page that is really hung is still found after six ticks, the
        // first of them late.
        StalledLoop{"HungPageAfterAStall", {0, 40, 45, 50, 55, 60, 65, 70}, std::nullopt, 65},
        // A hung page while every tick is late: six ticks, not 30 s.
        StalledLoop{
            "HungPageWhileEveryTickIsLate", {0, 8, 16, 24, 32, 40, 48, 56}, std::nullopt, 48},
        StalledLoop{"HungPageWithTicksOnTime", {0, 5, 10, 15, 20, 25, 30, 35}, std::nullopt, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// The pauses before a page whose process ended is loaded again.
TEST(PageRestarts, DoublesThePauseWhileThePageKeepsEndingUpToTheLongest) {
    PageRestarts restarts(seconds(1), minutes(1), minutes(3));
    auto now = start;
    restarts.loaded(now);
    std::vector<long> pauses;
    for (int end = 0; end < 9; ++end) {
        // Each new page ends a moment after it was loaded.
        now += seconds(2);
        const auto pause = restarts.ended(now);
        pauses.push_back(std::chrono::duration_cast<seconds>(pause).count());
        now += pause;
        restarts.loaded(now);
    }
    EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

TEST(PageRestarts, StartsAgainFromTheFirstPauseOnceAPageHasRunTheSettledTime) {
    struct Case {
        const char* name;
        seconds ran;
        long pause;
    };
    for (const auto& [name, ran, pause] :
         {Case{"a short run keeps doubling", seconds(30), 8},
          Case{"just short of settled", seconds(179), 8}, Case{"settled", minutes(3), 1},
          Case{"a whole school day", minutes(600), 1}}) {
        PageRestarts restarts(seconds(1), minutes(1), minutes(3));
        auto now = start;
        restarts.loaded(now);
        for (int end = 0; end < 3; ++end) {  // pauses of 1, 2 and 4 s
            now += restarts.ended(now);
            restarts.loaded(now);
        }
        EXPECT_EQ(std::chrono::duration_cast<seconds>(restarts.ended(now + ran)).count(), pause)
            << name;
    }
}

TEST(PageRestarts, APageThatEndsLongAfterTheStartIsBackAfterTheFirstPause) {
    PageRestarts restarts(seconds(1), minutes(1), minutes(3));
    restarts.loaded(start);
    EXPECT_EQ(restarts.ended(start + minutes(50)), seconds(1));
}

}  // namespace
