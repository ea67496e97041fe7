// The room a patch's long list is given follows the values its file holds: commas that stand for no value are
// not values, however many there are. The largest single request the reader makes is watched through the
// program's own operator new (this program alone), while a patch is read.
#include <atomic>
#include <cstdlib>
#include <new>

#include "patchtest.h"

#include "../../host/src/patch/patchtext.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void *take(size_t n)
{
    if (watching.load(std::memory_order_relaxed)) {
        size_t seen = largest.load(std::memory_order_relaxed);
        while (n > seen && !largest.compare_exchange_weak(seen, n)) {
        }
    }
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void *operator new(size_t n) { return take(n); }
void *operator new[](size_t n) { return take(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

using namespace patchtest;

// A list of 70,000 ones (past the length where the list's room is made once for what lies ahead) and then
// 8 MB of commas, which hold no value: the file is no JSON at the second comma after the last one. The
// values held need 70,000 atoms' room (doubled as it grows, 2 MB at most); room for each comma ahead would be
// 16 bytes a byte of commas (128 MB here, 800 MB for 50 MB of them), asked for at once, and where the address
// space is limited the file is refused for that (`can't read it (std::bad_alloc)`) rather than for its text.
TEST_F(PatchTest, CommasThatHoldNoValueGetNoRoom)
{
    const std::string head = R"({"boxes": [{"id": 1, "class": "kvo.list", "args": [)";
    std::string text = head;
    for (int i = 0; i < 70000; i++)
        text += i ? ",1" : "1";
    text += std::string(8 << 20, ',') + "1]}]}";
    const std::string path = write("commas.json", text);
    // The first comma after the last one leads to a value; the second is where the text stops being JSON.
    const size_t bad_at = head.size() + 2 * 70000 - 1 + 2;
    for (kvo_patch::Lexer lexer : {kvo_patch::Lexer::PLAIN_FIRST, kvo_patch::Lexer::LIBRARY}) {
        largest = 0;
        watching = true;
        std::string why;
        try {
            kvo_patch::read_plan(path, lexer);
        } catch (const std::exception &e) {
            why = e.what();
        } catch (...) {
            why = "refused";
        }
        watching = false;
        EXPECT_FALSE(why.empty());
        EXPECT_LE(largest.load(), size_t(8) << 20) << "largest single request, lexer " << (int)lexer;
    }
    host_console_clear();
    EXPECT_EQ(patcher_load(path.c_str()), nullptr);
    EXPECT_EQ(console_lines(), V{"error: patch commas.json: bad JSON at byte " + std::to_string(bad_at)});
}
