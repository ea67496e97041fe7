// What the framed exercise boxes share: the content size read from a saved dictionary, the rectangle of the
// older box numbers and the assistance texts. Painting, the frame setters and the rectangle notifications are
// tested through the boxes (tests/objects/kvo.notesheet_test.cpp, kvo.faultmark_test.cpp).
#include <cstring>

#include "testsupport.h"
#include "kvo.boxframe.h"

namespace {

class BoxframeTest : public HostTest {};

std::string rect_text(const t_rect &r)
{
    t_atom a[4];
    atom_setfloat(a, r.x);
    atom_setfloat(a + 1, r.y);
    atom_setfloat(a + 2, r.width);
    atom_setfloat(a + 3, r.height);
    return text_of(4, a);
}

TEST_F(BoxframeTest, SavedLayoutAtTheOrigin)
{
    const struct {
        const char *saved;
        long vscroll;
        const char *patching, *presentation;
    } cases[] = {
        {"@patching_rect 10 20 300 120 @presentation_rect 5 6 200 90 @vscroll 1", 1, "0.0 0.0 300.0 120.0",
         "0.0 0.0 200.0 90.0"},
        // no presentation rectangle: the patching one
        {"@patching_rect 10 20 300 120", 0, "0.0 0.0 300.0 120.0", "0.0 0.0 300.0 120.0"},
        // no rectangle at all: the fallback; a rectangle of fewer than four numbers is none
        {"@vscroll 7", 7, "0.0 0.0 60.0 45.0", "0.0 0.0 60.0 45.0"},
        {"@patching_rect 1 2 3", 0, "0.0 0.0 60.0 45.0", "0.0 0.0 60.0 45.0"},
    };
    const t_rect fallback = {3, 4, 60, 45};
    for (const auto &c : cases) {
        std::vector<t_atom> a = parse(c.saved);
        t_dictionary *d = attr_args_dictionary((long)a.size(), a.data());
        long vscroll = -1;
        t_rect patching, presentation;
        boxframe_savedlayout(d, &fallback, &vscroll, &patching, &presentation);
        EXPECT_EQ(vscroll, c.vscroll) << c.saved;
        EXPECT_EQ(rect_text(patching), c.patching) << c.saved;
        EXPECT_EQ(rect_text(presentation), c.presentation) << c.saved;
        object_free(d);
    }
}

TEST_F(BoxframeTest, OlderNumbersGiveTheRectangleAsIntegers)
{
    std::vector<t_atom> a = parse("10 20 300 150.7 513");
    t_dictionary *d = dictionary_new();
    boxframe_stdargs_rect(d, a.data());
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("patching_rect"), &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "10 20 300 150");
    EXPECT_EQ(dictionary_getentrycount(d), 1);
    object_free(d);
}

TEST_F(BoxframeTest, AssistanceAnswersOnlyWhatItHas)
{
    const char *const outlets[] = {"left", "right"};
    const struct {
        long m, a;
        const char *text;
    } cases[] = {{1, 0, "inlet"}, {1, 5, "inlet"}, {2, 0, "left"}, {2, 1, "right"}, {2, 2, "as it was"},
                 {2, -1, "as it was"}, {3, 0, "as it was"}};
    for (const auto &c : cases) {
        char s[512] = "as it was";
        boxframe_assist(c.m, c.a, s, "inlet", outlets, 2);
        EXPECT_STREQ(s, c.text) << c.m << " " << c.a;
    }
}

} // namespace
