// kvo.mastergain loaded from its bundle: the output volume on a scale of 0 to 512.
#include "platformtest.h"

using V = std::vector<std::string>;

// level = volume × 512 in single precision, truncated. For example 0.999 × 512 = 511.49 gives 511,
// 0.001 × 512 = 0.512 gives 0, and 0.002 × 512 = 1.024 gives 1.
TEST_F(PlatformTest, MastergainReadsTheVolumeTruncated)
{
    void *x = make("kvo.mastergain");
    ASSERT_NE(x, nullptr);
    Tap tap(x);
    // level = volume x 512 in single precision, truncated toward zero.
    struct {
        float volume;
        const char *sent;
    } cases[] = {
        {0.5f, "int 256"}, {1.0f, "int 512"}, {0.0f, "int 0"}, {0.999f, "int 511"}, {0.25f, "int 128"},
        {0.001f, "int 0"}, {0.002f, "int 1"},
    };
    for (auto &c : cases) {
        tap.clear();
        host_volume_set(c.volume);
        send(x, "bang");
        EXPECT_EQ(tap.at(0), (V{c.sent})) << c.volume;
    }
    EXPECT_EQ(host_volume_sets(), 0) << "reading sets nothing";
    object_free(x);
}

// An int n asks the device for n / 512: 384 asks 0.75, 1024 asks 2.0 (applied 1.0), and -64 asks
// -0.125 (applied 0.0). The box echoes n on outlet 0 either way.
TEST_F(PlatformTest, MastergainSetsTheVolumeAndEchoes)
{
    void *x = make("kvo.mastergain");
    Tap tap(x);
    struct {
        long n;
        float requested, applied;
    } cases[] = {
        {128, 0.25f, 0.25f}, {512, 1.0f, 1.0f}, {0, 0.0f, 0.0f}, {384, 0.75f, 0.75f},
        // Not clamped by the object: the device keeps to 0..1, the value goes out unchanged.
        {1024, 2.0f, 1.0f}, {-64, -0.125f, 0.0f},
    };
    for (auto &c : cases) {
        tap.clear();
        long before = host_volume_sets();
        send(x, std::to_string(c.n));
        EXPECT_EQ(tap.at(0), (V{"int " + std::to_string(c.n)}));
        // Each int causes exactly one volume set, recorded at index before.
        ASSERT_EQ(host_volume_sets(), before + 1);
        EXPECT_EQ(host_volume_get_set(before).requested, c.requested);
        EXPECT_EQ(outputvolume_get(), c.applied);
    }
    tap.clear();
    // The last case left the applied volume at 0, so the bang read on the scheduler thread answers
    // int 0.
    send_sched(x, "bang");
    EXPECT_EQ(tap.at(0), (V{"int 0"})) << "reads act in the calling thread";
    EXPECT_EQ(console_lines(), V{});
    object_free(x);
}

TEST_F(PlatformTest, MastergainArgumentSetsTheVolume)
{
    void *x = make("kvo.mastergain", "64");
    // The argument 64 sets the volume when the box is made: 64 / 512 = 0.125.
    ASSERT_EQ(host_volume_sets(), 1);
    EXPECT_EQ(host_volume_get_set(0).requested, 0.125f);
    object_free(x);
    x = make("kvo.mastergain", "loud");
    EXPECT_EQ(host_volume_sets(), 1) << "only an integer sets the volume";
    EXPECT_EQ(assist_text(x, 1, 0), "Int to set sound level, Bang to output current sound level");
    EXPECT_EQ(assist_text(x, 2, 0), "Outputs current sound level on bang");
    EXPECT_EQ(finder_category(gensym("kvo.mastergain")), gensym("Interaction"));
    object_free(x);
}
