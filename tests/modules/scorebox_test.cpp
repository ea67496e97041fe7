// The older seven numbers of the score boxes: the rectangle, then two values packed into each of three numbers,
// by the pairs of keys a box gives.
#include "testsupport.h"
#include "kvo.scorebox.h"

namespace {

class ScoreboxTest : public HostTest {};

std::string entries(t_dictionary *d)
{
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    std::string out;
    for (long i = 0; i < n; i++) {
        long ac = 0;
        t_atom *av = nullptr;
        dictionary_getatoms(d, keys[i], &ac, &av);
        out += std::string(out.empty() ? "" : ", ") + keys[i]->s_name + " " + text_of(ac, av);
    }
    sysmem_freeptr(keys);
    return out;
}

TEST_F(ScoreboxTest, OlderNumbersUnpackByPairs)
{
    static const char *const pairs[6] = {"a", "b", "c", "d", "e", "f"};
    const struct {
        const char *numbers;
        const char *dictionary;
    } cases[] = {
        // 513 = 2 * 256 + 1, 770 = 3 * 256 + 2, 6150 = 24 * 256 + 6: the remainder first, the quotient second
        {"0 0 200 150 513 770 6150", "patching_rect 0 0 200 150, a 1, b 2, c 2, d 3, e 6, f 24"},
        // towards zero: -513 = -2 * 256 - 1; 255 = 0 * 256 + 255
        {"1 2 3 4 -513 255 256", "patching_rect 1 2 3 4, a -1, b -2, c 255, d 0, e 0, f 1"},
        // only the first seven count
        {"1 2 3 4 5 6 7 8", "patching_rect 1 2 3 4, a 5, b 0, c 6, d 0, e 7, f 0"},
        {"1 2 3 4 5 6", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::vector<t_atom> a = parse(c.numbers);
        t_dictionary *d = dictionary_new();
        EXPECT_EQ(scorebox_stdargs(d, (long)a.size(), a.empty() ? nullptr : a.data(), pairs), 0);
        EXPECT_EQ(entries(d), c.dictionary) << c.numbers;
        object_free(d);
    }
    std::vector<t_atom> a = parse("0 0 200 150 513 770 6150");
    EXPECT_EQ(scorebox_stdargs(nullptr, (long)a.size(), a.data(), pairs), 0);
}

} // namespace
