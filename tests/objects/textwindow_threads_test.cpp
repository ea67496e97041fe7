// The text display and the log run by two threads at once, as a host runs them: every message that changes what
// they show or keep comes from the scheduler thread while the main thread works off their queues, resizes and
// paints the window and reads the attributes. Each case ends with the state the messages leave, worked out from
// their rules. Built with ThreadSanitizer, where a race fails the test.
#include <cmath>

#include "textwindow_fixture.h"

namespace {

const std::string CR = "\r";
// A spot of the default text area that the short texts below leave blank: it shows the background.
const long BLANK_X = 300, BLANK_Y = 230;
const char *ALIGNS[] = {"left", "right", "center"};

// One case: a class made with its arguments, what the main thread sends first (then a drain), the rounds the
// scheduler thread sends and the check of what they leave.
struct ThreadCase {
    const char *name;
    const char *cls;
    V setup;
    int rounds;
    std::function<V(int)> round;
    std::function<void(void *)> check;
};

class TextWindowThreadsTest : public TextWindowTest {
protected:
    void SetUp() override
    {
        TextWindowTest::SetUp();
        warm_up("kvo.log");
        warm_up("kvo.proseview");
        fs::create_directories(tempfolder("kvo.forkdump"));
    }
    std::string logfile(const std::string &name = "log") { return tempfolder("kvo.forkdump") + "/" + name; }

    // The attributes the inspector reads while the messages come.
    static V attributes(const char *cls)
    {
        std::string prefix = std::string(cls) == "kvo.log" ? "log" : "proseview";
        V names;
        for (const char *a : {"title", "fontname", "fontsize", "fontface", "foreground_color", "background_color"})
            names.push_back(prefix + "_" + a);
        if (prefix == "log")
            for (const char *a :
                 {"warn if font addressed by number", "delete logfile when quitting", "warn if delete fails"})
                names.push_back(a);
        return names;
    }

    void run_case(const ThreadCase &c)
    {
        SCOPED_TRACE(c.name);
        void *x = object(c.cls);
        for (const std::string &m : c.setup)
            run(x, m);
        while_scheduler_sends_to_window(x, c.rounds, c.round, attributes(c.cls));
        next_frame();
        c.check(x);
        object_free(x);
        forget(x);
        host_run_pending(0);
    }

    std::string dump(void *x)
    {
        Tap t(x);
        send(x, "dump");
        V got = t.at(0);
        return got.size() == 1 ? got[0] : "(not one message)";
    }
    std::vector<double> colour(void *x, const std::string &attr)
    {
        long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(x, gensym(attr.c_str()), &ac, &av);
        std::vector<double> v;
        for (long i = 0; i < ac; i++)
            v.push_back(atom_getfloat(av + i));
        sysmem_freeptr(av);
        return v;
    }
    std::string title(void *x) { return settings(x).title->s_name; }
    long textink(void *x) { return ink(x, t_rect{0, 0, 320, 60}); }

    // Font, size, face, alignment, colours and title, by message and by attribute; odd rounds set the text
    // colour and the title through their attributes, even rounds the font name and size as well. The last round (119) leaves size 14, Geneva, face 3, the attribute's green,
    // the switch on and the background 255 255 65 (119 * 7 % 256), which shows as `full` 255 65.
    ThreadCase look(const char *cls, const std::string &prefix, int full)
    {
        V setup = {"open", prefix == "log" ? "write some text" : "append some text"};
        auto round = [prefix](int i) {
            std::string n = std::to_string(i);
            V m = {"textsize " + std::to_string(9 + i % 6),
                   std::string("textfont ") + (i % 2 ? "Geneva" : "Arial"),
                   "textface " + std::to_string(i % 4),
                   i % 2 ? prefix + "_foreground_color 0. 0.25 0. 1." : "frgb " + n + " 0 0",
                   "brgb 255 255 " + std::to_string(i * 7 % 256),
                   std::string("textalign ") + ALIGNS[i % 3],
                   prefix + "_fontface " + std::to_string(i % 4),
                   i % 2 ? prefix + "_title t" + n : "title t" + n};
            if (i % 2 == 0) {
                m.push_back(prefix + "_fontname Arial");
                m.push_back(prefix + "_fontsize " + std::to_string(9 + i % 6));
            }
            if (prefix == "log")
                m.push_back("\"warn if delete fails\" " + std::to_string(i % 2));
            return m;
        };
        auto check = [this, prefix, full](void *x) {
            EXPECT_DOUBLE_EQ(object_attr_getfloat(x, gensym((prefix + "_fontsize").c_str())), 14);
            EXPECT_EQ(std::string(object_attr_getsym(x, gensym((prefix + "_fontname").c_str()))->s_name), "Geneva");
            EXPECT_EQ(object_attr_getlong(x, gensym((prefix + "_fontface").c_str())), 3);
            EXPECT_EQ(colour(x, prefix + "_foreground_color"), (std::vector<double>{0, 0.25, 0, 1}));
            if (prefix == "log") {
                EXPECT_EQ(object_attr_getlong(x, gensym("warn if delete fails")), 1);
            }
            EXPECT_TRUE(is_rgb(pixel(x, BLANK_X, BLANK_Y), full, full, 65));
            EXPECT_EQ(title(x), "t119");
            EXPECT_GT(textink(x), 0);
        };
        return ThreadCase{"look", cls, setup, 120, round, check};
    }
};

} // namespace

TEST_F(TextWindowThreadsTest, TheTextDisplayTakesItsMessagesFromTheSchedulerThread)
{
    const int LINES = 150;
    auto lines = [](int from, int to) {
        std::string s;
        for (int i = from; i < to; i++)
            s += "line " + std::to_string(i) + " w" + CR;
        return s;
    };
    spit(scratch + "/search/out.txt", "");
    std::vector<ThreadCase> cases = {
        // Lines and words go to the main thread in order; "write" is deferred behind them, so the file holds
        // the text up to its round; "dump" and "textprint" read the text as it is then.
        {"text, dump, write and print", "kvo.proseview", {"open"}, LINES,
         [](int i) {
             V m = {"append line " + std::to_string(i), "word w", "dump"};
             if (i % 25 == 0) {
                 m.push_back("write out.txt");
                 m.push_back("textprint caption");
             }
             return m;
         },
         [&](void *x) {
             EXPECT_EQ(dump(x), lines(0, LINES));
             EXPECT_EQ(slurp(scratch + "/search/out.txt"), lines(0, 126));
             EXPECT_GT(textink(x), 0);
             EXPECT_TRUE(console_lines().empty());
         }},
        look("kvo.proseview", "proseview", 255),
        // "clear" and "lock" act at once, the appended line later: the text ends in the last round's line,
        // after whole lines of the rounds just before it whose appends ran after the last "clear".
        {"clear, lock and show", "kvo.proseview", {"open", "append base"}, LINES,
         [](int i) {
             return V{"lock 1", "clear", "show", "lock 0", "clear", "append x " + std::to_string(i)};
         },
         [&](void *x) {
             std::string text = dump(x), whole = "x " + std::to_string(LINES - 1) + CR;
             for (int i = LINES - 2; i >= 0 && whole.size() < text.size(); i--)
                 whole = "x " + std::to_string(i) + CR + whole;
             EXPECT_EQ(text, whole);
             EXPECT_GT(textink(x), 0);
         }},
        // The window opened and closed over and over; its title follows; opened once more at the end it shows
        // the whole text under the last title.
        {"open and close", "kvo.proseview", {}, 100,
         [](int i) {
             std::string n = std::to_string(i);
             return V{"open", "title w" + n, "append l " + n, "close"};
         },
         [&](void *x) {
             run(x, "open");
             ASSERT_NE(window(x), nullptr);
             EXPECT_EQ(title(x), "w99");
             std::string text;
             for (int i = 0; i < 100; i++)
                 text += "l " + std::to_string(i) + CR;
             EXPECT_EQ(dump(x), text);
             EXPECT_GT(textink(x), 0);
         }},
    };
    for (const ThreadCase &c : cases)
        run_case(c);
}

TEST_F(TextWindowThreadsTest, TheLogTakesItsMessagesFromTheSchedulerThread)
{
    std::vector<ThreadCase> cases = {
        // Every line reaches the file in order, however the drains fall.
        {"lines", "kvo.log", {"write start", "open"}, 200,
         [](int i) { return V{"append line" + std::to_string(i), i % 10 ? "textsize 10" : "read"}; },
         [&](void *x) {
             std::string file = "start" + CR;
             for (int i = 0; i < 200; i++)
                 file += "line" + std::to_string(i) + CR;
             EXPECT_EQ(slurp(logfile()), file);
             EXPECT_GT(textink(x), 0);
             EXPECT_TRUE(console_lines().empty());
         }},
        // "clear", "append", "write" and "read" keep their order: "clear" empties the file, "append" adds a
        // line, "write" leaves only its line.
        {"clear, append, write and read", "kvo.log", {"write start", "open"}, 120,
         [](int i) {
             std::string n = std::to_string(i);
             V m;
             if (i % 10 == 0)
                 m.push_back("clear");
             m.push_back("append a" + n);
             if (i % 7 == 3)
                 m.push_back("write w" + n);
             if (i % 5 == 0)
                 m.push_back("read");
             return m;
         },
         [&](void *x) {
             // The last "clear" is at 110 and the last "write" at 115 (115 % 7 == 3): w115, then a116 to a119.
             std::string file = "w115" + CR;
             for (int i = 116; i < 120; i++)
                 file += "a" + std::to_string(i) + CR;
             EXPECT_EQ(slurp(logfile()), file);
             EXPECT_GT(textink(x), 0);
             EXPECT_TRUE(console_lines().empty());
         }},
        // The log divides its colours by 256: 255 shows as 254.
        look("kvo.log", "log", 254),
        // The window opened ("open", "bang", a number) and closed over and over; opened once more at the end it shows
        // the file under the last title.
        {"open and close", "kvo.log", {"write start"}, 100,
         [](int i) {
             std::string n = std::to_string(i);
             return V{"open", "title w" + n, "append l" + n, "close", i % 2 ? "bang" : "1"};
         },
         [&](void *x) {
             run(x, "open");
             ASSERT_NE(window(x), nullptr);
             EXPECT_EQ(title(x), "w99");
             std::string file = "start" + CR;
             for (int i = 0; i < 100; i++)
                 file += "l" + std::to_string(i) + CR;
             EXPECT_EQ(slurp(logfile()), file);
             EXPECT_GT(textink(x), 0);
         }},
    };
    for (const ThreadCase &c : cases)
        run_case(c);
}
