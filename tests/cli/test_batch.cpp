// The batch runner's memory plan and the converter's estimate of one job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "cli/Convert.h"
#include "support/TestSupport.h"

namespace {

using namespace testsupport;

constexpr uint64_t kGiB = uint64_t(1) << 30;

struct GateCase {
    const char* name;
    std::vector<uint64_t> estimates;  // one job each
    uint64_t budget;
    size_t mostAtOnce;   // the most jobs that may run at a time
    size_t leastAtOnce;  // what the plan must allow at some moment
};

class MemoryPlanTest : public testing::TestWithParam<GateCase> {};

// Jobs that sleep a little, so that the ones allowed to overlap do. Every
// job runs and the estimates of the jobs running never exceed the budget,
// unless a single job runs alone.
TEST_P(MemoryPlanTest, KeepsTheRunningEstimatesWithinTheBudget)
{
    const GateCase& c = GetParam();
    std::mutex mutex;
    uint64_t inUse = 0;
    size_t running = 0, most = 0;
    bool overBudget = false;
    std::vector<int> ran(c.estimates.size(), 0);
    MemoryPlan plan;
    plan.budget = c.budget;
    plan.estimate = [&](size_t i) { return c.estimates[i]; };
    const size_t failures = RunBatch(
        c.estimates.size(), 4, false,
        [&](size_t i) {
            {
                std::lock_guard lock(mutex);
                ++running;
                inUse += c.estimates[i];
                most = std::max(most, running);
                overBudget = overBudget || (c.budget != 0 && running > 1 && inUse > c.budget);
                ++ran[i];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::lock_guard lock(mutex);
            --running;
            inUse -= c.estimates[i];
            return JobResult{true, {}, {}};
        },
        plan);
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(ran, std::vector<int>(c.estimates.size(), 1));
    EXPECT_FALSE(overBudget);
    EXPECT_LE(most, c.mostAtOnce);
    EXPECT_GE(most, c.leastAtOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, MemoryPlanTest,
    testing::Values(GateCase{"FourGigabytesEachInSix", std::vector<uint64_t>(6, 4 * kGiB), 6 * kGiB, 1, 1},
                    GateCase{"LargerThanTheBudgetStillRuns", std::vector<uint64_t>(3, 10 * kGiB), 6 * kGiB, 1, 1},
                    GateCase{"SmallJobsRunSideBySide", std::vector<uint64_t>(8, kGiB), 6 * kGiB, 4, 2},
                    GateCase{"ABigJobAmongSmallOnes", {kGiB, kGiB, 5 * kGiB, kGiB, kGiB, kGiB}, 6 * kGiB, 4, 2},
                    GateCase{"NoBudget", std::vector<uint64_t>(8, 100 * kGiB), 0, 4, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EstimateJobMemory, AnAnimatedPngOfAnAnimationCountsTwoFramesOfColours)
{
    InitClassesOnce();
    TempDir dir;
    // A NEOchrome animation header claiming frames of 65528 x 4000 pixels;
    // the file holds none of them, but the claim is what the gate sees.
    std::vector<uint8_t> ani;
    AppendU32(ani, 0xBABEEBEA);
    for (uint16_t field : {32764, 4000, 10, 0, 0, 1, 1})
        AppendU16(ani, field);
    AppendU32(ani, 0);
    WriteFile(dir / "big.ani", ani);
    ConvertOptions convert, animate;
    animate.mode = ConvertMode::Animate;
    const uint64_t pixels = uint64_t(65528) * 4000;
    const uint64_t still = EstimateJobMemory(convert, (dir / "big.ani").string());
    EXPECT_GE(still, pixels);
    EXPECT_GE(EstimateJobMemory(animate, (dir / "big.ani").string()), still + 8 * pixels);
}

TEST(EstimateJobMemory, FollowsTheHeadersClaimAndTheMode)
{
    InitClassesOnce();
    TempDir dir;
    std::vector<uint8_t> huge = {'G', '4'};
    AppendU16(huge, 65535);
    AppendU16(huge, 21845);
    WriteFile(dir / "huge.god", huge);
    WriteFile(dir / "plain.pi1", std::vector<uint8_t>(32034, 0));

    ConvertOptions convert, info;
    info.mode = ConvertMode::Info;
    const uint64_t pixels = uint64_t(65535) * 21845;
    // The decoded true-colour picture alone is 4 GiB; with its indexed form, more.
    EXPECT_GE(EstimateJobMemory(info, (dir / "huge.god").string()), 4 * pixels);
    EXPECT_GE(EstimateJobMemory(convert, (dir / "huge.god").string()), 7 * pixels);
    // A DEGAS file: its size decides, plus the writer's storage when converting.
    const uint64_t small = EstimateJobMemory(info, (dir / "plain.pi1").string());
    EXPECT_GE(small, 32034u * 2);
    EXPECT_LT(small, 200 * (uint64_t(1) << 20));
    EXPECT_GT(EstimateJobMemory(convert, (dir / "plain.pi1").string()), small);

    // A packed file: what its header says it unpacks to decides, not its size.
    std::vector<uint8_t> packed;
    AppendText(packed, "ICE!");
    AppendU32(packed, 4096);     // the packed data ends here
    AppendU32(packed, 2000000);  // and unpacks to this many bytes
    packed.resize(4096, 0x55);
    WriteFile(dir / "packed.pi1", packed);
    EXPECT_GE(EstimateJobMemory(info, (dir / "packed.pi1").string()), 16u * 2000000);
    // A header that its data cannot hold counts as no packer.
    packed[8] = 0x7F;
    WriteFile(dir / "damaged.pi1", packed);
    EXPECT_LT(EstimateJobMemory(info, (dir / "damaged.pi1").string()), 200 * (uint64_t(1) << 20));
}

// A 1,276-byte GEM raster page of 16000 x 16000 pixels: its header's claim,
// not its size, decides what a job needs, as for the high-colour classes.
TEST(EstimateJobMemory, SeesTheClaimOfAGemRasterPage)
{
    InitClassesOnce();
    TempDir dir;
    const std::vector<uint8_t> page = SolidGemImg(16000, 16000);
    ASSERT_EQ(page.size(), 1276u);
    WriteFile(dir / "page.img", page);
    ConvertOptions convert, info;
    info.mode = ConvertMode::Info;
    const uint64_t pixels = uint64_t(16000) * 16000;
    EXPECT_GE(EstimateJobMemory(info, (dir / "page.img").string()), 2 * pixels);
    EXPECT_GE(EstimateJobMemory(convert, (dir / "page.img").string()), 3 * pixels);
}

TEST(AvailableMemory, IsSomethingOnThisMachine)
{
    const uint64_t room = AvailableMemory();
    EXPECT_GT(room, uint64_t(16) << 20);
}

}  // namespace
