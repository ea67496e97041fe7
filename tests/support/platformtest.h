// Tests of the platform stand-ins and of the objects that use them: the transcript is recorded, and scripted
// dialog answers, dialog records and volume sets start empty in every test.
#ifndef KVO_PLATFORMTEST_H
#define KVO_PLATFORMTEST_H

#include "kvo/platform.h"
#include "testsupport.h"

class PlatformTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host_reply_clear();
        host_msgdialog_clear();
        host_volume_clear();
        host_transcript_listen([](const char *line, void *arg) { ((std::vector<std::string> *)arg)->push_back(line); },
                               &transcript);
    }
    void TearDown() override
    {
        HostTest::TearDown();
        host_transcript_listen(nullptr, nullptr);
        EXPECT_EQ(host_reply_pending(), 0) << "a scripted answer was not used";
        host_reply_clear();
    }
    std::vector<std::string> transcript;

    // Runs what is due now, then lets the virtual clock run tick by tick: the transcript lines that came, each
    // with the tick it came at ("alert sound 4096 @8"), counted from the call.
    std::vector<std::string> timed_transcript(long ticks)
    {
        std::vector<std::string> timed;
        size_t seen = transcript.size();
        unsigned long start = TickCount();
        for (long t = 0; t <= ticks; t++) {
            if (t)
                next_frame();
            else
                host_run_pending(0);
            for (; seen < transcript.size(); seen++)
                timed.push_back(transcript[seen] + " @" + std::to_string(TickCount() - start));
        }
        return timed;
    }
};

#endif
