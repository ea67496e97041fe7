// Pictures read on two threads at once: the count of pictures refused for their size, and the cause of the last
// read, are the reading thread's own, so a box is told only of its own refusals.
#include "testsupport.h"

#include <atomic>

#include "kvo/hostview.h"
#include "picturefiles.h"

namespace {

class GraphicsThreadsTest : public HostTest {};

TEST_F(GraphicsThreadsTest, ARefusalCountsOnlyOnTheThreadThatReadThePicture)
{
    // The other thread reads pictures far past the budget, each refused from its header; this thread reads one
    // that decodes and one whose data ends early, neither refused for its size.
    const Bytes small = png_zeros(4, 4, 0, 8);
    const Bytes huge = png_resized(small, 20000, 20000);
    Bytes cut = png_zeros(64, 64, 2, 8);
    cut.resize(cut.size() / 2);
    const int ROUNDS = 200;
    std::atomic<long> theirs{-1};
    long seen_here = 0, wrong = 0;
    while_thread_runs(
        ROUNDS,
        [&](int i) {
            const long before = host_pictures_refused();
            EXPECT_EQ(jgraphics_image_surface_create_from_filedata(huge.data(), huge.size()), nullptr);
            if (host_pictures_refused() != before + 1 || host_picture_cause() != HOST_PICTURE_TOO_LARGE)
                wrong++;
            if (i == ROUNDS - 1)
                theirs = host_pictures_refused();
        },
        [&](long) {
            const long before = host_pictures_refused();
            t_jsurface *s = jgraphics_image_surface_create_from_filedata(small.data(), small.size());
            EXPECT_NE(s, nullptr);
            jgraphics_surface_destroy(s);
            if (host_picture_cause() != HOST_PICTURE_READ)
                seen_here++;
            EXPECT_EQ(jgraphics_image_surface_create_from_filedata(cut.data(), cut.size()), nullptr);
            if (host_pictures_refused() != before || host_picture_cause() != HOST_PICTURE_DAMAGED)
                seen_here++;
        });
    EXPECT_EQ(wrong, 0) << "the reading thread missed its own refusals or their cause";
    EXPECT_EQ(seen_here, 0) << "this thread saw the other's refusals, or their cause, as its own";
    EXPECT_EQ(theirs.load(), ROUNDS);
    EXPECT_EQ(host_pictures_refused(), 0);
}

// Two threads refuse damaged data at once, each under a name of its own: the name a read goes by is the reading
// thread's, so every text names the data of the thread that posted it.
TEST_F(GraphicsThreadsTest, ARefusalNamesTheDataOfTheThreadThatReadIt)
{
    Bytes cut = png_zeros(64, 64, 2, 8);
    cut.resize(cut.size() / 2);
    const int ROUNDS = 200;
    long here = 0;
    host_console_clear();
    while_thread_runs(
        ROUNDS, [&](int) { EXPECT_EQ(host_picture_decode(cut.data(), cut.size(), "theirs.png"), nullptr); },
        [&](long) {
            EXPECT_EQ(host_picture_decode(cut.data(), cut.size(), "mine.png"), nullptr);
            here++;
        });
    long theirs = 0, mine = 0, other = 0;
    for (const std::string &line : console_lines()) {
        if (line.rfind("error: graphics: theirs.png is damaged (", 0) == 0)
            theirs++;
        else if (line.rfind("error: graphics: mine.png is damaged (", 0) == 0)
            mine++;
        else
            other++;
    }
    EXPECT_EQ(theirs, ROUNDS);
    EXPECT_EQ(mine, here);
    EXPECT_EQ(other, 0);
}

} // namespace
