// Patch files loaded and saved: patchers made from them, exact round trips, old numeric arguments through
// "stdargs", "#X" replay, cords repeated, folders.
#include "patchtest.h"

using namespace patchtest;

TEST_F(PatchTest, SavedFileHasTheDocumentedForm)
{
    t_patcher *p = patcher_new();
    void *c = box(p, "kvo.compare", "apple");
    void *x = box(p, "test.patchbox", "");
    send_atoms(c, "compare-with", {S("12")}); // a symbol that looks like a number
    send_atoms(x, "keep", {L(5), F(-0.5), S(","), F(INFINITY), S("\xe9")});
    send(x, "count 3");
    patcher_setboxname(p, x, gensym("P"));
    host_connect(c, 0, x, 0);
    ASSERT_EQ(patcher_save(p, "form.json"), 0); // a relative name goes to the default folder
    EXPECT_EQ(read("form.json"), R"({
  "boxes": [
    {
      "id": 1,
      "class": "kvo.compare",
      "args": [
        "apple"
      ],
      "saved": {
        "compare-with": "12"
      }
    },
    {
      "id": 2,
      "class": "test.patchbox",
      "name": "P",
      "args": [],
      "saved": {
        "kept": [
          5,
          -0.5,
          ",",
          {
            "float": "inf"
          },
          {
            "bytes": "e9"
          }
        ],
        "count": 3,
        "ratio": 0.0,
        "label": ""
      }
    }
  ],
  "connections": [
    [
      1,
      0,
      2,
      0
    ]
  ]
}
)");
    EXPECT_EQ(patcher_getpath(p), path_getdefault());
    EXPECT_EQ(patcher_getfilename(p), gensym("form.json"));
    patcher_free(p);
}

TEST_F(PatchTest, RoundTripThroughAFreshHostIsExact)
{
    t_patcher *p = patcher_new();
    void *l = box(p, "kvo.list", "");
    void *c = box(p, "kvo.compare", "apple");
    void *x = box(p, "test.patchbox", "");
    void *big = box(p, "test.patchbox", "");
    send(l, "list 1 2.5 three");
    send(c, "compare-with pear");
    send_atoms(x, "keep", tricky_atoms());
    send(x, "ratio 0.1");
    send_atoms(x, "label", {S("007")});
    send(x, "scratch 99"); // not a saved attribute
    send(big, "keepmany 40000");
    // Two cords from one outlet keep their order.
    ASSERT_EQ(host_connect(l, 0, c, 0), 0);
    ASSERT_EQ(host_connect(l, 0, x, 0), 0);
    ASSERT_EQ(host_connect(c, 0, x, 0), 0);
    Report before = report(x), before_big = report(big);
    ASSERT_EQ(patcher_save(p, (root + "/a.json").c_str()), 0);
    patcher_free(p);

    // A fresh host (the runner in a process of its own) loads it and saves it again.
    std::string scenario = write("again.kvs", "load " + root + "/a.json\nsave b.json\n");
    std::string cmd = "KVO_BUNDLE_PATH='" KVO_TEST_BUNDLE_DIR "' '" KVO_BINARY_DIR "/kvo' run '" + scenario +
                      "' --out '" + root + "' > '" + root + "/transcript.txt' 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << read("transcript.txt");
    EXPECT_EQ(read("transcript.txt"), "> load " + root + "/a.json\nloaded " + root +
                                          "/a.json: obj-1 obj-2 obj-3 obj-4\n> save b.json\nsaved b.json\n");
    std::string a = read("a.json"), b = read("b.json");
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b);

    // Loaded here, every saved value is back as it was, and only saved values are.
    t_patcher *q = patcher_load((root + "/a.json").c_str());
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(patcher_boxcount(q), 4);
    void *c2 = patcher_getbox(q, 1), *x2 = patcher_getbox(q, 2), *big2 = patcher_getbox(q, 3);
    EXPECT_EQ(object_attr_getsym(c2, gensym("compare-with")), gensym("pear"));
    Report after = report(x2), after_big = report(big2);
    EXPECT_TRUE(same_atoms(after.kept, before.kept));
    EXPECT_EQ(after.kept.size(), tricky_atoms().size());
    EXPECT_TRUE(same_atoms(after_big.kept, before_big.kept));
    EXPECT_EQ(after_big.kept.size(), 40000u);
    EXPECT_EQ(text_of(2, after.state.data() + 1), "0.1 007");
    EXPECT_EQ(after.state[2].a_type, A_SYM); // "007" stays a symbol
    EXPECT_EQ(atom_getlong(&after.state[3]), 0);
    EXPECT_EQ(patcher_getdirty(q), 0);
    patcher_free(q);
}

TEST_F(PatchTest, StdargsRunsBeforeTheConstructorForPlainNumbersOnly)
{
    t_patcher *p = patcher_new();
    struct Case {
        const char *args;
        t_atom_long seen;  // "count" as the constructor found it
        const char *ratio; // "ratio" after construction
        const char *calls; // what ran for this box
    } cases[] = {
        {"7 9.5 2", 7, "2.375", "stdargs new "}, // 9.5 / 4
        {"-3 1 1 1 1", -3, "0.25", "stdargs new "},
        {"7 9", -1, "0.0", "stdargs new "}, // converted, but too few to write anything
        {"7 x 2", -1, "0.0", "new "},       // not plain numbers
        {"", -1, "0.0", "new "},
    };
    for (const Case &c : cases) {
        std::string before = report(box(p, "test.patchbox", "")).calls;
        void *x = box(p, "test.patchbox", c.args);
        ASSERT_NE(x, nullptr) << c.args;
        Report r = report(x);
        EXPECT_EQ(r.calls, before + c.calls) << c.args;
        EXPECT_EQ(atom_getlong(&r.state[4]), c.seen) << c.args;
        EXPECT_EQ(text_of(1, &r.state[1]), c.ratio) << c.args;
    }
    // A converted box is saved without its numbers: they live on in the dictionary, so loading it again
    // does not convert them over later changes.
    t_patcher *one = patcher_new();
    void *x = box(one, "test.patchbox", "7 9.5 2");
    send(x, "count 8");
    ASSERT_EQ(patcher_save(one, "conv.json"), 0);
    patcher_free(one);
    std::string text = read("conv.json");
    EXPECT_NE(text.find("\"args\": [],"), std::string::npos);
    t_patcher *q = patcher_load((root + "/conv.json").c_str());
    ASSERT_NE(q, nullptr);
    Report r = report(patcher_getbox(q, 0));
    EXPECT_EQ(atom_getlong(&r.state[0]), 8);
    EXPECT_EQ(atom_getfloat(&r.state[1]), 2.375);
    // A patch written with the old numbers converts them when it loads.
    write("old.json", R"({"boxes": [{"id": 4, "class": "test.patchbox", "args": [5, 2, 0]}]})");
    t_patcher *old = patcher_load("old.json");
    ASSERT_NE(old, nullptr);
    r = report(patcher_getbox(old, 0));
    EXPECT_EQ(atom_getlong(&r.state[4]), 5);
    EXPECT_EQ(atom_getfloat(&r.state[1]), 0.5);
    patcher_free(old);
    patcher_free(q);
    patcher_free(p);
}

TEST_F(PatchTest, ReplayedMessagesReachTheBoxJustMade)
{
    write("replay.json", R"({"boxes": [
        {"id": 1, "class": "test.patchbox", "replay": [["mark", "first"], ["keep", 1, "2", 3.5]]},
        {"id": 2, "class": "kvo.list"},
        {"id": 3, "class": "test.patchbox", "replay": [["mark", "second"]]},
        {"id": 4, "class": "test.patchbox", "replay": [["done"], ["mark", "lost"]]}
    ]})");
    t_patcher *p = patcher_load("replay.json");
    ASSERT_NE(p, nullptr);
    Report first = report(patcher_getbox(p, 0)), second = report(patcher_getbox(p, 2)),
           third = report(patcher_getbox(p, 3));
    EXPECT_EQ(text_of(1, &first.state[2]), "first");
    EXPECT_TRUE(same_atoms(first.kept, {L(1), S("2"), F(3.5)}));
    EXPECT_EQ(text_of(1, &second.state[2]), "second");
    EXPECT_EQ(atom_getsym(&third.state[2]), gensym("")); // after "done" nothing is bound to "#X"
    EXPECT_EQ(gensym("#X")->s_thing, nullptr);
    EXPECT_TRUE(console_lines().empty());
    // Replay lines are not written back: the boxes' state is saved in their dictionaries.
    ASSERT_EQ(patcher_save(p, "replayed.json"), 0);
    EXPECT_EQ(read("replayed.json").find("replay"), std::string::npos);
    patcher_free(p);
}

TEST_F(PatchTest, FilesWhoseBoxesOrCordsCantBeMadeAreRefusedWithTheFileAndTheReason)
{
    expect_refused({
        {R"({"boxes": [{"id": 1, "class": "kvo.list"}, {"id": 2, "class": "kvo.nosuch"}]})",
         "box 2: unknown class \"kvo.nosuch\""},
        {R"({"boxes": [{"id": 1, "class": "kvo.compare"}, {"id": 2, "class": "kvo.compare"}],
             "connections": [[2, 5, 1, 0]]})",
         "connection 1: box 2 outlet 5 or box 1 inlet 0 does not exist"},
    });
}

TEST_F(PatchTest, PatcherKeepsItsBoxesFlagAndFolder)
{
    t_patcher *p = patcher_new();
    EXPECT_EQ(patcher_getdirty(p), 0);
    EXPECT_EQ(box(p, "kvo.nosuch", ""), nullptr);
    void *c = box(p, "kvo.compare", "apple");
    void *l = box(p, "kvo.list", "");
    EXPECT_EQ(patcher_boxcount(p), 2);
    EXPECT_EQ(patcher_getdirty(p), 1);
    EXPECT_EQ(patcher_of(c), p);
    EXPECT_EQ(patcher_of(p), nullptr);
    object_free(l);
    EXPECT_EQ(patcher_boxcount(p), 1);
    EXPECT_EQ(patcher_getbox(p, 0), c);

    // A class that does not read its dictionary gets the saved attributes after its constructor.
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, gensym("compare-with"), gensym("pear"));
    dictionary_appendlong(d, gensym("nothing"), 1);
    void *c2 = box(p, "kvo.compare", "apple", d);
    EXPECT_EQ(object_attr_getsym(c2, gensym("compare-with")), gensym("pear"));
    EXPECT_EQ(patcher_boxdictionary(p, c2), d);
    EXPECT_TRUE(console_lines().empty());

    fs::create_directories(root + "/patches");
    ASSERT_EQ(patcher_save(p, ("kvo:" + root + "/patches/p.json").c_str()), 0);
    EXPECT_EQ(patcher_getdirty(p), 0);
    patcher_free(p);
    EXPECT_FALSE(object_isvalid(c2));

    // Loading makes the patch's folder the default folder and the first search-path folder.
    fs::create_directories(root + "/elsewhere");
    host_searchpath_add((root + "/elsewhere").c_str());
    t_patcher *q = patcher_load((root + "/patches/p.json").c_str());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(patcher_getdirty(q), 0);
    EXPECT_EQ(patcher_getfilename(q), gensym("p.json"));
    char pn[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(path_getdefault(), "", pn), 0);
    EXPECT_EQ(std::string(pn), "kvo:" + root + "/patches");
    EXPECT_EQ(patcher_getpath(q), path_getdefault());
    ASSERT_EQ(host_searchpath_count(), 2);
    EXPECT_EQ(std::string(host_searchpath_get(0)), root + "/patches");
    EXPECT_EQ(std::string(host_searchpath_get(1)), root + "/elsewhere");
    patcher_free(q);

    // Saving where no folder is refused, and says so.
    t_patcher *r = patcher_new();
    host_console_clear();
    EXPECT_EQ(patcher_save(r, (root + "/none/p.json").c_str()), PATH_ERR_NO_FOLDER);
    EXPECT_EQ(console_lines(), V{"error: patch p.json: can't write it (error -120)"});
    patcher_free(r);
}

TEST_F(PatchTest, KeysThatHoldObjectsAreLeftOutWithAnError)
{
    t_patcher *p = patcher_new();
    void *x = box(p, "test.patchbox", "");
    t_atom o;
    atom_setobj(&o, x);
    send_atoms(x, "keep", {L(1), o});
    send(x, "count 4");
    ASSERT_EQ(patcher_save(p, "obj.json"), 0);
    EXPECT_EQ(console_lines(), V{"error: patch obj.json: box 1 (test.patchbox): key \"kept\" can't be saved"});
    std::string text = read("obj.json");
    EXPECT_EQ(text.find("kept"), std::string::npos);
    EXPECT_NE(text.find("\"count\": 4"), std::string::npos);
    patcher_free(p);
}

TEST_F(PatchTest, BoxesKeepTheirRectanglesInBothViewsThroughSaveAndLoad)
{
    t_patcher *p = patcher_new();
    t_dictionary *d = dictionary_new();
    dictionary_appendatoms(d, gensym("patching_rect"), 4, parse("10. 20. 300. 120.").data());
    void *b = box(p, "test.paintbox", "", d);
    ASSERT_NE(b, nullptr);
    object_attr_setvalueof(b, gensym("presentation_rect"), 4, parse("5. 6. 150. 60.").data());
    ASSERT_EQ(patcher_save(p, (root + "/rects.json").c_str()), 0);
    patcher_free(p);
    t_patcher *q = patcher_load((root + "/rects.json").c_str());
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(patcher_boxcount(q), 1);
    void *c = patcher_getbox(q, 0);
    for (auto [name, want] : {std::pair<const char *, const char *>{"patching_rect", "10.0 20.0 300.0 120.0"},
                              {"presentation_rect", "5.0 6.0 150.0 60.0"}}) {
        long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(c, gensym(name), &ac, &av);
        EXPECT_EQ(text_of(ac, av), want) << name;
        sysmem_freeptr(av);
    }
    patcher_free(q);
}

namespace {

// The ints a probe got, in order.
std::vector<long> probe_ints(void *probe)
{
    std::vector<long> v;
    for (long i = 0; i < host_probe_count(probe); i++) {
        const t_probe_msg *m = host_probe_get(probe, i);
        v.push_back(m->selector == gensym("int") && m->ac == 1 ? (long)atom_getlong(m->av) : 99);
    }
    return v;
}

// A sequence given as runs of (value, how many times).
std::vector<long> runs(std::initializer_list<std::pair<long, long>> rs)
{
    std::vector<long> v;
    for (const auto &r : rs)
        v.insert(v.end(), (size_t)r.second, r.first);
    return v;
}

// A cord as the saved file writes it.
std::string saved_cord(int a, int b, int c, int d)
{
    return "    [\n      " + std::to_string(a) + ",\n      " + std::to_string(b) + ",\n      " + std::to_string(c) +
           ",\n      " + std::to_string(d) + "\n    ]";
}

} // namespace

// A cord made again between the same outlet and inlet is one more cord: each copy delivers the message again, in
// the order the cords were made, and the patch saves every copy. Box 1 sends "state", "kept" and "calls" on
// "report"; box 2 (compared with "state") and box 3 (with "kept") answer every message with the sign of the
// comparison of its selector, so an int from box 2 reaches box 3 as "int", which sorts before "kept".
TEST_F(PatchTest, RepeatedCordsEachDeliverAndAreSavedEach)
{
    const int copies = 2000;
    std::string text = R"({"boxes": [{"id": 1, "class": "test.patchbox"}, {"id": 2, "class": "kvo.compare", "args": ["state"]},
        {"id": 3, "class": "kvo.compare", "args": ["kept"]}], "connections": [[1, 0, 3, 0])";
    for (int i = 0; i < copies; i++)
        text += ", [1, 0, 2, 0]";
    text += ", [1, 0, 3, 0], [2, 0, 3, 0]]}";
    write("repeated.json", text);
    t_patcher *p = patcher_load("repeated.json");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(console_lines().empty());
    ASSERT_EQ(patcher_boxcount(p), 3);

    // Saved back, the cords are the file's, every copy in its place.
    std::string cords = "  \"connections\": [\n" + saved_cord(1, 0, 3, 0);
    for (int i = 0; i < copies; i++)
        cords += ",\n" + saved_cord(1, 0, 2, 0);
    cords += ",\n" + saved_cord(1, 0, 3, 0) + ",\n" + saved_cord(2, 0, 3, 0) + "\n  ]\n}\n";
    ASSERT_EQ(patcher_save(p, "repeated-out.json"), 0);
    const std::string saved = read("repeated-out.json");
    ASSERT_NE(saved.find("  \"connections\""), std::string::npos);
    EXPECT_TRUE(saved.substr(saved.find("  \"connections\"")) == cords);

    void *src = patcher_getbox(p, 0), *two = patcher_getbox(p, 1), *three = patcher_getbox(p, 2);
    void *probe2 = host_probe_new(), *probe3 = host_probe_new();
    host_connect(two, 0, probe2, 0);
    host_connect(three, 0, probe3, 0);
    send(src, "report");
    // "state" to 3 (1), to 2 2,000 times (0 at 2, then "int" at 3: -1), to 3 again; then "kept" and "calls".
    EXPECT_EQ(probe_ints(probe2), runs({{0, copies}, {-1, copies}, {-1, copies}}));
    EXPECT_EQ(probe_ints(probe3),
              runs({{1, 1}, {-1, copies}, {1, 1}, {0, 1}, {-1, copies}, {0, 1}, {-1, 1}, {-1, copies}, {-1, 1}}));

    // Cutting one copy cuts the first: box 1's cords are 2,000 to box 2, then one to box 3.
    host_probe_clear(probe3);
    EXPECT_EQ(host_disconnect(src, 0, three, 0), MAX_ERR_NONE);
    send(src, "report");
    EXPECT_EQ(probe_ints(probe3), runs({{-1, copies}, {1, 1}, {-1, copies}, {0, 1}, {-1, copies}, {-1, 1}}));

    // Freeing box 2 leaves one cord; a copy of it made again makes two.
    object_free(two);
    host_probe_clear(probe3);
    EXPECT_EQ(host_connect(src, 0, three, 0), MAX_ERR_NONE);
    send(src, "report");
    EXPECT_EQ(probe_ints(probe3), runs({{1, 2}, {0, 2}, {-1, 2}}));
    EXPECT_TRUE(console_lines().empty());
    object_free(probe2);
    object_free(probe3);
    patcher_free(p);
}
