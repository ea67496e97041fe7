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
};

#endif
