// Animations of frames as the viewer and the exports use them: the delays
// bounded, the total duration, and the sequence the PNG writer gets.
#include <gtest/gtest.h>

#include "app/FrameAnimation.h"
#include "app/OpenFlow.h"
#include "support/AniWriter.h"
#include "support/TestSupport.h"

namespace {

struct DelayCase {
    uint32_t given, shown;
};

class FrameDelays : public testing::TestWithParam<DelayCase> {};

TEST_P(FrameDelays, AreBoundedAsTheyAreShown)
{
    EXPECT_EQ(BoundedFrameDelayMs(GetParam().given), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameDelays,
                         testing::Values(DelayCase{0, 20}, DelayCase{1, 10}, DelayCase{9, 10}, DelayCase{10, 10},
                                         DelayCase{20, 20}, DelayCase{60000, 60000}, DelayCase{60001, 60000},
                                         DelayCase{1310700, 60000}, DelayCase{UINT32_MAX, 60000}));

TEST(FrameAnimation, DurationAndSequenceOfAnAnimation)
{
    testsupport::InitClassesOnce();
    testsupport::TempDir dir;
    // 65535 VBLs a frame: far beyond a minute.
    testsupport::WriteFile(dir / "slow.ani", testsupport::MakeNeoAnimation(3, 0xFFFF));
    OpenedPicture picture;
    ASSERT_EQ(LoadPicture(dir / "slow.ani", picture).status, OpenStatus::Ok);
    ASSERT_TRUE(HasFrames(picture.image.get()));
    EXPECT_EQ(FrameDurationMs(*picture.image), 3u * kFrameDelayMaxMs);

    const PngWriter::FrameSequence sequence = FrameSequenceOf(*picture.image, picture.desc);
    EXPECT_EQ(sequence.count, 3u);
    EXPECT_EQ(sequence.loops, 0u);
    uint32_t delay = 0;
    ASSERT_TRUE(sequence.show(2, &delay).ok());
    EXPECT_EQ(delay, kFrameDelayMaxMs);
    // The frame's colours are counted: colours 0 and 3 up to index 3.
    EXPECT_EQ(picture.desc.maxIndex, 3u);
    EXPECT_EQ(picture.desc.indexedPixels[0], 3);
    EXPECT_FALSE(sequence.show(3, &delay).ok());
}

TEST(FrameAnimation, AStillPictureHasNoFrames)
{
    testsupport::InitClassesOnce();
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "one.ani", testsupport::MakeNeoAnimation(1, 3));
    OpenedPicture picture;
    ASSERT_EQ(LoadPicture(dir / "one.ani", picture).status, OpenStatus::Ok);
    EXPECT_FALSE(HasFrames(picture.image.get()));
    EXPECT_EQ(FrameDurationMs(*picture.image), 0u);
}

}  // namespace
