// The fixture of the patch file tests: a fresh folder that is the default one, boxes of test.patchbox and what
// they report, and the atoms a patch must carry exactly.
#ifndef KVO_PATCHTEST_H
#define KVO_PATCHTEST_H

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvo/patcher.h"
#include "testsupport.h"

namespace patchtest {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

// A refused file: its text and the reason after "patch bad.json: ".
struct Refusal {
    std::string text;
    std::string error;
};

class PatchTest : public HostTest {
protected:
    std::string root;

    void SetUp() override
    {
        HostTest::SetUp();
        char tmpl[] = "/tmp/kvo-patch-test-XXXXXX";
        root = mkdtemp(tmpl);
        host_searchpath_clear();
        host_folder_set(HOST_FOLDER_DEFAULT, root.c_str());
    }
    void TearDown() override
    {
        host_folder_set(HOST_FOLDER_DEFAULT, nullptr);
        host_searchpath_clear();
        fs::remove_all(root);
        HostTest::TearDown();
    }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string p = root + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string read(const std::string &name)
    {
        std::ifstream in(root + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Each file is refused with its reason alone on the console, and nothing of it stays made.
    void expect_refused(const std::vector<Refusal> &cases)
    {
        // Loading a bundle makes objects of its own (attribute records): load them before counting.
        host_load_class(gensym("kvo.list"));
        host_load_class(gensym("kvo.compare"));
        long objects = host_live_objects();
        for (const Refusal &c : cases) {
            host_console_clear();
            write("bad.json", c.text);
            EXPECT_EQ(patcher_load((root + "/bad.json").c_str()), nullptr) << c.text;
            host_run_pending(0);
            EXPECT_EQ(console_lines(), V{"error: patch bad.json: " + c.error}) << c.text;
            EXPECT_EQ(host_live_objects(), objects) << c.text; // nothing stays made
        }
    }
};

inline void *box(t_patcher *p, const char *cls, const std::string &args, t_dictionary *d = nullptr)
{
    std::vector<t_atom> a = parse(args);
    return patcher_newobject(p, gensym(cls), (long)a.size(), a.empty() ? nullptr : a.data(), d);
}

inline void send_atoms(void *x, const char *sel, std::vector<t_atom> atoms)
{
    object_method_typed(x, gensym(sel), (long)atoms.size(), atoms.data(), nullptr);
}

inline t_atom L(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
inline t_atom F(double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
inline t_atom S(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// What test.patchbox reports: its state, its kept atoms and the calls so far.
struct Report {
    std::vector<t_atom> state, kept;
    std::string calls;
};

inline Report report(void *x)
{
    void *probe = host_probe_new();
    host_connect(x, 0, probe, 0);
    send(x, "report");
    Report r;
    for (long i = 0; i < host_probe_count(probe); i++) {
        const t_probe_msg *m = host_probe_get(probe, i);
        std::vector<t_atom> v(m->av, m->av + m->ac);
        if (m->selector == gensym("state"))
            r.state = v;
        else if (m->selector == gensym("kept"))
            r.kept = v;
        else
            r.calls = atom_getsym(&v[0])->s_name;
    }
    object_free(probe);
    return r;
}

inline bool same_atoms(const std::vector<t_atom> &a, const std::vector<t_atom> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].a_type != b[i].a_type)
            return false;
        if (a[i].a_type == A_FLOAT ? memcmp(&a[i].a_w.w_float, &b[i].a_w.w_float, sizeof(double)) != 0
                                   : a[i].a_w.w_long != b[i].a_w.w_long)
            return false;
    }
    return true;
}

// Atoms a patch must carry exactly: extreme longs, doubles that only print exactly with all their digits or
// look like integers, doubles that are not finite, and symbols that look like numbers or are no UTF-8.
inline std::vector<t_atom> tricky_atoms()
{
    return {L(INT64_MAX), L(INT64_MIN), L(0),         F(0.1),         F(1e300),     F(-0.0),   F(60.0),  F(5e-324),
            F(1.0 / 3),   F(INFINITY),  F(-INFINITY), F(NAN),         S("12"),      S("-3.5"), S("1e5"), S(","),
            S(""),        S("a b"),     S("ünï"),     S("\xe9t\xe9"), S("{\"x\"}"), S("null")};
}

} // namespace patchtest

#endif
