// Helpers for tests that drive objects the way a patch does.
#ifndef KVO_TESTSUPPORT_H
#define KVO_TESTSUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kvo/host.h"
#include "kvo/ext.h"

// Starts the host once, points it at the built bundles and clears the console before each test.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

std::vector<t_atom> parse(const std::string &text);
std::string text_of(long ac, const t_atom *av);
// An attribute-attribute of a class's attribute ("label", "default", "save", ...) as text; "" when it has none.
std::string class_attrattr(t_class *c, const char *attr, const char *key);
// "sel args" as a message box would send it: a leading number sends int, float or list.
void send(void *x, const std::string &text, long inlet = 0);
// The same from the scheduler thread (waits until it ran).
void send_sched(void *x, const std::string &text, long inlet = 0);
void *make(const std::string &cls, const std::string &args = "", const char *name_space = "box");
// Two threads at once: a thread of the test's calls `round(i)` for i from 0 to rounds - 1, while this thread calls
// `step(n)` for n = 0, 1, ... until the last round returned. Then the main thread's queue is drained once more.
void while_thread_runs(int rounds, const std::function<void(int)> &round, const std::function<void(long)> &step);
// The same with messages: the thread of the test's sends the messages `round(i)` gives to x through the scheduler
// thread (each waits until it ran).
void while_sched_sends(void *x, int rounds, const std::function<std::vector<std::string>(int)> &round,
                       const std::function<void(long)> &step);
// Two threads at once: the scheduler thread calls `step` without pause while this thread calls `edit(round)` for
// round = 0, 1, ... until `ms` milliseconds have passed; answers the number of rounds.
int while_sched_loops(const std::function<void()> &step, const std::function<void(int)> &edit, int ms);
// A box run by two threads at once, as a host runs it: a thread of the test's sends the messages `round(i)` gives,
// for i from 0 to rounds - 1, through the scheduler thread, while this thread drains the main thread's queue,
// paints the box in `view` and resizes it (between its own size and 40 pixels wider and taller, so every layer
// is made anew). Returns after the last round and one more drain, with the box at its first size.
void while_scheduler_sends(void *box, t_object *view, int rounds, const std::function<std::vector<std::string>(int)> &round);
// One tick of the host's virtual clock passes: the next display frame paints the boxes that wait for it.
void next_frame();

// Records every message leaving an object's outlets as "sel args" text.
class Tap {
public:
    explicit Tap(void *x);
    ~Tap();
    std::vector<std::string> at(long outlet) const;
    // Every message in order as "outlet: sel args".
    std::vector<std::string> all() const;
    void clear();

private:
    void *probe_;
};

// Console lines since the last clear: "error kvo.list: text", "post: text" (no object).
std::vector<std::string> console_lines();
std::string assist_text(void *x, long m, long index);
// An attribute's value as text ("" when the object has no such attribute).
std::string attr_text(void *x, const char *name);
// Declarations for an internal subset: parameter entities p1..pN, each naming the one before ten times, then a
// reference to the last, so that the markup p0 holds is read 10^N times over.
std::string parameter_laughs(const std::string &p0, int levels);

#endif
