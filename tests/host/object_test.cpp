// Object model: typed dispatch and coercion, attributes, bindings, outlets and the recursion guard.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "testsupport.h"

using V = std::vector<std::string>;

namespace {

struct t_typed {
    t_object ob;
    t_outlet *out;
    t_atom_long size;
    t_symbol *name;
    double rgb[4];
    t_atom_long rgbcount;
    t_atom_long custom;
    signed char flag;
};

t_class *typed_class;
std::vector<std::string> calls;

void *typed_new(t_symbol *s, long ac, t_atom *av)
{
    t_typed *x = (t_typed *)object_alloc(typed_class);
    x->out = outlet_new(x, nullptr);
    gensym("#X")->s_thing = x;
    calls.push_back("new " + text_of(ac, av));
    return x;
}

void typed_mixed(t_typed *x, t_atom_long a, double f, t_symbol *s, t_atom_long d, t_symbol *ds, double df)
{
    char buf[256];
    snprintf(buf, sizeof buf, "mixed %ld %g %s %ld [%s] %g", (long)a, f, s->s_name, (long)d, ds->s_name, df);
    calls.push_back(buf);
}

void typed_int(t_typed *x, t_atom_long v) { calls.push_back("int " + std::to_string(v)); }

void typed_gimme(t_typed *x, t_symbol *s, long ac, t_atom *av)
{
    calls.push_back(std::string(s->s_name) + " " + text_of(ac, av));
}

t_max_err typed_back(t_typed *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (ac < 1)
        return -2;
    t_atom a[2];
    atom_setlong(&a[0], atom_getlong(av) * 2);
    atom_setsym(&a[1], gensym("done"));
    atom_setobj(rv, atomarray_new(2, a));
    return 0;
}

void typed_secret(t_typed *x) { calls.push_back("secret"); }

void typed_bang(t_typed *x) { outlet_bang(x->out) ? calls.push_back("ok") : calls.push_back("stopped"); }

t_max_err typed_notify(t_typed *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("attr_modified")) {
        t_symbol *n = (t_symbol *)object_method(data, gensym("getname"));
        calls.push_back(std::string("modified ") + n->s_name + (sender == x ? " by self" : ""));
    }
    return 0;
}

t_max_err typed_custom_set(t_typed *x, void *attr, long ac, t_atom *av)
{
    if (ac < 1 || atom_gettype(av) != A_LONG)
        return -2;
    t_atom_long v = atom_getlong(av);
    x->custom = v > 100 ? 100 : v;
    return 0;
}

t_max_err typed_custom_get(t_typed *x, void *attr, long *ac, t_atom **av)
{
    char alloc;
    atom_alloc(ac, av, &alloc);
    atom_setlong(*av, x->custom * 10);
    return 0;
}

class ObjectTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!typed_class) {
            t_class *c = class_new("test.typed", (method)typed_new, 0L, sizeof(t_typed), 0L, A_GIMME, 0);
            class_addmethod(c, (method)typed_mixed, "mixed", A_LONG, A_FLOAT, A_SYM, A_DEFLONG, A_DEFSYM,
                            A_DEFFLOAT, 0);
            class_addmethod(c, (method)typed_int, "int", A_LONG, 0);
            class_addmethod(c, (method)typed_gimme, "gimme", A_GIMME, 0);
            class_addmethod(c, (method)typed_gimme, "anything", A_GIMME, 0);
            class_addmethod(c, (method)typed_back, "back", A_GIMMEBACK, 0);
            class_addmethod(c, (method)typed_secret, "secret", A_CANT, 0);
            class_addmethod(c, (method)typed_bang, "bang", 0);
            class_addmethod(c, (method)typed_notify, "notify", A_CANT, 0);
            class_addattr(c, attr_offset_new("size", gensym("long"), 0, 0L, 0L, calcoffset(t_typed, size)));
            class_attr_addattr_parse(c, "size", "min", gensym("long"), 0, "0");
            class_attr_addattr_parse(c, "size", "max", gensym("long"), 0, "10");
            class_attr_addattr_parse(c, "size", "default", gensym("long"), 0, "3");
            class_addattr(c, attr_offset_new("name", gensym("sym"), 0, 0L, 0L, calcoffset(t_typed, name)));
            class_attr_addattr_parse(c, "name", "default", gensym("sym"), 0, "resource solution");
            class_addattr(c, attr_offset_array_new("rgb", gensym("float64"), 4, 0, 0L, 0L,
                                                   calcoffset(t_typed, rgbcount), calcoffset(t_typed, rgb)));
            class_addattr(c, attr_offset_new("custom", gensym("long"), 0, (method)typed_custom_get,
                                             (method)typed_custom_set, 0));
            class_addattr(c, attr_offset_new("flag", gensym("char"), 0, 0L, 0L, calcoffset(t_typed, flag)));
            class_register(gensym("box"), c);
            class_alias(c, gensym("typed"));
            typed_class = c;
        }
        calls.clear();
        x = (t_typed *)make("test.typed", "1 two");
        calls.clear();
    }
    void TearDown() override
    {
        object_free(x);
        HostTest::TearDown();
    }
    t_typed *x = nullptr;
};

} // namespace

TEST_F(ObjectTest, TypedArgumentsAreCoercedAndDefaulted)
{
    struct {
        const char *msg;
        const char *call;
    } cases[] = {
        {"mixed 3 2.5 word 7 sym 1.5", "mixed 3 2.5 word 7 [sym] 1.5"},
        {"mixed 3.9 2 word", "mixed 3 2 word 0 [] 0"},          // float to long truncates, long to double exact
        {"mixed -3.9 x 5", "mixed -3 0  0 [] 0"},                // a symbol where a number is typed gives 0
        {"mixed", "mixed 0 0  0 [] 0"},                          // missing arguments: 0 or the empty symbol
        {"mixed 1 2 a 3 b 4 extra 9 9", "mixed 1 2 a 3 [b] 4"}, // extra arguments are ignored
    };
    for (auto &c : cases) {
        calls.clear();
        send(x, c.msg);
        ASSERT_EQ(calls.size(), 1u) << c.msg;
        EXPECT_EQ(calls[0], c.call) << c.msg;
    }
}

TEST_F(ObjectTest, StandardSelectorsAndFallbacks)
{
    send(x, "7");       // int
    send(x, "2.75");    // float goes to "int" when only "int" exists, truncated
    send(x, "-2.75");
    send(x, "list 4");  // a one-number list goes to "int"
    send(x, "list 4 5"); // no "list": falls to "anything"
    send(x, "gimme a 1 2.5");
    send(x, "whatever 1");
    send(x, "secret");  // host-only methods are not patch messages: "anything" takes it
    EXPECT_EQ(calls, (V{"int 7", "int 2", "int -2", "int 4", "list 4 5", "gimme a 1 2.5", "whatever 1",
                        "secret "}));
}

namespace {

// The widest typed method a message can reach: ten integer or symbol arguments and eight floats.
void wide_all(t_object *x, t_atom_long a, t_atom_long b, t_atom_long c, t_atom_long d, t_atom_long e, t_atom_long f,
              t_atom_long g, t_atom_long h, t_atom_long i, t_symbol *j, double k, double l, double m, double n,
              double o, double p, double q, double r)
{
    char buf[256];
    snprintf(buf, sizeof buf, "%ld %ld %ld %ld %ld %ld %ld %ld %ld %s %g %g %g %g %g %g %g %g", (long)a, (long)b,
             (long)c, (long)d, (long)e, (long)f, (long)g, (long)h, (long)i, j->s_name, k, l, m, n, o, p, q, r);
    calls.push_back(buf);
}

void wide_int(t_object *x, t_atom_long v) { calls.push_back("int " + std::to_string(v)); }
void wide_float(t_object *x, double v) { calls.push_back("float " + std::to_string(v)); }
void wide_gimme(t_object *x, t_symbol *s, long ac, t_atom *av)
{
    calls.push_back("gimme " + std::string(s->s_name) + " " + text_of(ac, av));
}

} // namespace

TEST_F(ObjectTest, TypedMethodsPastWhatDispatchPassesAreRefusedAtRegistration)
{
    t_class *c = class_new("test.wide", 0L, 0L, sizeof(t_object), 0L, 0);
    EXPECT_EQ(class_addmethod(c, (method)wide_all, "all", A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, A_LONG,
                              A_LONG, A_DEFLONG, A_SYM, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT,
                              A_FLOAT, A_DEFFLOAT, 0),
              MAX_ERR_NONE);
    // One integer or one float more than that: refused with an error, and never reachable.
    EXPECT_EQ(class_addmethod(c, (method)wide_all, "words", A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, A_LONG,
                              A_LONG, A_LONG, A_SYM, A_OBJ, 0),
              MAX_ERR_GENERIC);
    EXPECT_EQ(class_addmethod(c, (method)wide_all, "doubles", A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT,
                              A_FLOAT, A_FLOAT, A_FLOAT, A_DEFFLOAT, 0),
              MAX_ERR_GENERIC);
    EXPECT_EQ(console_lines(),
              (V{"error: test.wide: method \"words\" has more typed arguments than a message can pass (10 numbers "
                 "or symbols and 8 floats)",
                 "error: test.wide: method \"doubles\" has more typed arguments than a message can pass (10 numbers "
                 "or symbols and 8 floats)"}));
    // Untyped methods take any number.
    EXPECT_EQ(class_addmethod(c, (method)wide_gimme, "list", A_GIMME, 0), MAX_ERR_NONE);
    class_register(gensym("nobox"), c);
    t_object *w = (t_object *)object_alloc(c);
    host_console_clear();
    send(w, "all 1 2 3 4 5 6 7 8 9 ten 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5");
    send(w, "words 1");
    EXPECT_EQ(calls, (V{"1 2 3 4 5 6 7 8 9 ten 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5"}));
    EXPECT_EQ(console_lines(), (V{"error test.wide: doesn't understand \"words\""}));

    // The standard selectors follow the method list as it changes: "int" added, then replaced by another
    // shape, then "float" added beside it.
    calls.clear();
    send(w, "5");
    class_addmethod(c, (method)wide_int, "int", A_LONG, 0);
    send(w, "5");
    send(w, "2.5");
    class_addmethod(c, (method)wide_gimme, "int", A_GIMME, 0);
    send(w, "5");
    class_addmethod(c, (method)wide_float, "float", A_FLOAT, 0);
    send(w, "2.5");
    send(w, "5");
    EXPECT_EQ(calls, (V{"gimme list 5", "int 5", "int 2", "gimme int 5", "float 2.500000", "gimme int 5"}));
    object_free(w);
}

namespace {

// A receiver with two proxy inlets that store their number in the object, as a proxy's location is used.
struct t_stuffed {
    t_object ob;
    long inletnum;
};

void stuffed_int(t_stuffed *x, t_atom_long v)
{
    calls.push_back("int " + std::to_string(v) + " stored " + std::to_string(x->inletnum) + " inlet " +
                    std::to_string(proxy_getinlet(&x->ob)));
}

} // namespace

TEST_F(ObjectTest, AProxyWritesItsNumberWhereItWasToldBeforeTheMethodRuns)
{
    t_class *c = class_new("test.stuffed", 0L, 0L, sizeof(t_stuffed), 0L, 0);
    class_addmethod(c, (method)stuffed_int, "int", A_LONG, 0);
    class_register(gensym("nobox"), c);
    t_stuffed *r = (t_stuffed *)object_alloc(c);
    r->inletnum = -1;
    proxy_new(r, 1, &r->inletnum); // the host places inlets left to right in the order they are made
    proxy_new(r, 2, &r->inletnum);
    // Through a cord into each inlet, and sent into an inlet directly: the first inlet has no proxy and leaves
    // the location as it was.
    host_connect(x, 0, r, 2);
    outlet_int(x->out, 7);
    host_disconnect(x, 0, r, 2);
    host_connect(x, 0, r, 1);
    outlet_int(x->out, 8);
    host_disconnect(x, 0, r, 1);
    host_connect(x, 0, r, 0);
    outlet_int(x->out, 9);
    object_inlet_send(r, 2, gensym("int"), 1, parse("10").data());
    EXPECT_EQ(calls, (V{"int 7 stored 2 inlet 2", "int 8 stored 1 inlet 1", "int 9 stored 1 inlet 0",
                        "int 10 stored 2 inlet 2"}));
    object_free(r);
}

TEST_F(ObjectTest, UnknownSelectorWithoutAnythingPostsAnError)
{
    void *l = make("kvo.list");
    send(l, "frobnicate 1");
    EXPECT_EQ(console_lines(), (V{"error kvo.list: doesn't understand \"frobnicate\""}));
    object_free(l);
}

TEST_F(ObjectTest, HostCallsReachHostOnlyMethods)
{
    object_method(x, gensym("secret"));
    EXPECT_EQ(calls, (V{"secret"}));
}

TEST_F(ObjectTest, ValueMethodsAnswerThroughTheResultAtom)
{
    long ac = 0;
    t_atom *av = nullptr;
    t_atom n;
    atom_setlong(&n, 21);
    EXPECT_EQ(host_script_call(x, gensym("back"), 1, &n, &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "42 done");
    sysmem_freeptr(av);
    EXPECT_EQ(host_script_call(x, gensym("back"), 0, nullptr, &ac, &av), -2);
    EXPECT_EQ(av, nullptr);
}

TEST_F(ObjectTest, AliasNamesTheSameClass)
{
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("typed")), typed_class);
    void *y = make("typed");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(object_classname(y), gensym("test.typed"));
    object_free(y);
}

TEST_F(ObjectTest, AttributesByMessageWithClippingAndNotification)
{
    send(x, "size 25");
    EXPECT_EQ(x->size, 10);
    send(x, "size -3");
    EXPECT_EQ(x->size, 0);
    send(x, "rgb 0.5 0.25 1");
    EXPECT_EQ(x->rgbcount, 3);
    EXPECT_DOUBLE_EQ(x->rgb[1], 0.25);
    send(x, "flag 200"); // char attributes are signed
    EXPECT_EQ(x->flag, -56);
    send(x, "custom 500");
    EXPECT_EQ(x->custom, 100);
    EXPECT_EQ(object_attr_getlong(x, gensym("custom")), 1000);
    calls.clear();
    send(x, "custom word"); // refused by the setter: no notification, value kept
    EXPECT_EQ(x->custom, 100);
    EXPECT_TRUE(calls.empty());
    object_attr_setsym(x, gensym("name"), gensym("n"));
    x->size = 4; // direct field writes do not notify
    EXPECT_EQ(calls, (V{"modified name by self"}));
}

TEST_F(ObjectTest, DictionaryProcessingAppliesDefaultsForMissingKeys)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("size"), 7);
    dictionary_appendatoms(d, gensym("rgb"), 4, parse("0 0.5 1 1").data());
    attr_dictionary_process(x, d);
    EXPECT_EQ(x->size, 7);
    EXPECT_EQ(x->rgbcount, 4);
    EXPECT_EQ(x->name, gensym("resource")); // default "resource solution" on a single symbol
    EXPECT_EQ(calls, (V{"modified size by self", "modified name by self", "modified rgb by self"}));
    object_free(d);
}

TEST_F(ObjectTest, FreeingUnbindsSymbolsSoStaleSendsReachNothing)
{
    t_symbol *hx = gensym("#X");
    EXPECT_EQ(hx->s_thing, x);
    t_typed *y = (t_typed *)make("test.typed");
    EXPECT_EQ(hx->s_thing, y);
    gensym("other")->s_thing = y;
    object_free(y);
    EXPECT_EQ(hx->s_thing, nullptr);
    EXPECT_EQ(gensym("other")->s_thing, nullptr);
    calls.clear();
    typedmess(hx->s_thing, gensym("gimme"), 0, nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(object_method_typed(y, gensym("gimme"), 0, nullptr, nullptr), MAX_ERR_INVALID_PTR);
}

// Many objects and symbols, symbols bound again to another object or back to one they had, some of them the
// standard ones: a free clears exactly the symbols bound to its object at that moment.
TEST_F(ObjectTest, FreeingClearsExactlyTheSymbolsBoundToItsObjectAmongMany)
{
    const int objects = 120, symbols = 900;
    std::vector<t_object *> obj;
    for (int i = 0; i < objects; i++)
        obj.push_back((t_object *)make("test.typed"));
    std::vector<t_symbol *> sym;
    std::vector<int> holder; // the object each symbol is bound to at the end
    for (int k = 0; k < symbols; k++) {
        sym.push_back(gensym(("binding-" + std::to_string(k)).c_str()));
        int first = (k * 7) % objects, last = first;
        sym[(size_t)k]->s_thing = obj[(size_t)first];
        if (k % 5 == 0) // bound again to another
            sym[(size_t)k]->s_thing = obj[(size_t)(last = (k * 11 + 3) % objects)];
        if (k % 15 == 0) // and back to the first
            sym[(size_t)k]->s_thing = obj[(size_t)(last = first)];
        holder.push_back(last);
    }
    t_symbol *standard[] = {gensym("bang"), gensym("list")};
    standard[0]->s_thing = obj[4];
    standard[1]->s_thing = obj[5];
    std::vector<bool> freed(objects, false);
    // Every third object, from the middle on and round to the start.
    for (int i = objects / 2; i < objects + objects / 2; i++)
        if (i % 3 == 1) {
            object_free(obj[(size_t)(i % objects)]);
            freed[(size_t)(i % objects)] = true;
        }
    for (int k = 0; k < symbols; k++) {
        void *expected = freed[(size_t)holder[(size_t)k]] ? nullptr : obj[(size_t)holder[(size_t)k]];
        ASSERT_EQ(sym[(size_t)k]->s_thing, expected) << "symbol " << k;
    }
    EXPECT_TRUE(freed[4] && !freed[5]);
    EXPECT_EQ(standard[0]->s_thing, nullptr);
    EXPECT_EQ(standard[1]->s_thing, obj[5]);
    for (int i = 0; i < objects; i++)
        if (!freed[(size_t)i])
            object_free(obj[(size_t)i]);
    for (int k = 0; k < symbols; k++)
        ASSERT_EQ(sym[(size_t)k]->s_thing, nullptr) << "symbol " << k;
    EXPECT_EQ(standard[0]->s_thing, nullptr);
    EXPECT_EQ(standard[1]->s_thing, nullptr);
}

TEST_F(ObjectTest, RecursionGuardStopsFeedbackAndReportsOnce)
{
    host_connect(x, 0, x, 0); // a bang into itself: each bang sends another
    send(x, "bang");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "stopped");
    EXPECT_EQ(calls.size(), 257u); // the first bang and 256 nested ones
    EXPECT_EQ(console_lines(), (V{"error test.typed: stack overflow: message dropped"}));
    host_disconnect(x, 0, x, 0);
    calls.clear();
    send(x, "bang");
    EXPECT_EQ(calls, (V{"ok"}));
}

namespace {

// Passes a bang on: with a typed box, a feedback loop of two classes.
struct t_relay {
    t_object ob;
    t_outlet *out;
};

t_class *relay_class;

void relay_bang(t_relay *x) { outlet_bang(x->out); }

} // namespace

TEST_F(ObjectTest, RecursionGuardNamesTheClassWhoseOutletCallWasStopped)
{
    if (!relay_class) {
        relay_class = class_new("test.relay", 0L, 0L, sizeof(t_relay), 0L, 0);
        class_addmethod(relay_class, (method)relay_bang, "bang", 0);
        class_register(gensym("nobox"), relay_class);
    }
    t_relay *r = (t_relay *)object_alloc(relay_class);
    r->out = bangout(r);
    host_connect(x, 0, r, 0);
    host_connect(r, 0, x, 0);
    // The first outlet call is the one of the box the bang enters, the 257th is stopped: the outlets alternate, so
    // it is an outlet of the box the loop began with.
    struct {
        void *start;
        const char *line;
    } cases[] = {
        {x, "error test.typed: stack overflow: message dropped"},
        {r, "error test.relay: stack overflow: message dropped"},
    };
    for (auto &c : cases) {
        host_console_clear();
        send(c.start, "bang");
        EXPECT_EQ(console_lines(), (V{c.line}));
    }
    object_free(r);
}

TEST_F(ObjectTest, OutletsAreCreatedRightToLeftAndDeliverDepthFirst)
{
    void *l = make("kvo.list");
    ASSERT_EQ(object_outlet_count(l), 3);
    // The element outlet, made last, is the leftmost; deliveries reach a receiver before the next outlet call.
    host_connect(l, 1, x, 0);
    host_connect(l, 0, x, 0);
    send(l, "list 5 6");
    send(l, "bang");
    EXPECT_EQ(calls, (V{"int 1", "int 5"}));
    object_free(l);
}

namespace {

// A receiver that records its name and may free an object (another receiver, the sender or itself) when banged.
struct t_freer {
    t_object ob;
    const char *name;
    void *victim;
    void *made; // made right after freeing the victim (another object), when `remake` is set
    bool remake;
};

t_class *freer_class;

t_freer *new_freer(const char *name, bool proxy = false);

void freer_bang(t_freer *x)
{
    calls.push_back(x->name);
    if (void *v = x->victim) {
        x->victim = nullptr;
        const bool remake = x->remake; // read first: the victim may be this object
        object_free(v);
        if (remake)
            x->made = new_freer("newcomer");
    }
}

t_freer *new_freer(const char *name, bool proxy)
{
    if (!freer_class) {
        freer_class = class_new("test.freer", 0L, 0L, sizeof(t_freer), 0L, 0);
        class_addmethod(freer_class, (method)freer_bang, "bang", 0);
        class_register(gensym("nobox"), freer_class);
    }
    t_freer *f = (t_freer *)object_alloc(freer_class);
    f->name = name;
    if (proxy)
        proxy_new(f, 1, nullptr);
    return f;
}

} // namespace

TEST_F(ObjectTest, ObjectsFreedDuringDeliveryGetNothingMoreAndTheRestStillDo)
{
    const long live = host_live_objects();
    // A receiver frees the next one on the same outlet: the cords were copied, but the freed one is skipped.
    t_freer *a = new_freer("a"), *b = new_freer("b"), *c = new_freer("c");
    a->victim = b;
    host_connect(x, 0, a, 0);
    host_connect(x, 0, b, 0);
    host_connect(x, 0, c, 0);
    send(x, "bang");
    EXPECT_EQ(calls, (V{"a", "c", "ok"}));
    calls.clear();
    send(x, "bang"); // freeing b cut its cord
    EXPECT_EQ(calls, (V{"a", "c", "ok"}));
    object_free(a);
    object_free(c);

    // A receiver frees the sender: the receivers after it still get the message, and the sender's method returns.
    t_typed *y = (t_typed *)make("test.typed");
    t_freer *d = new_freer("d"), *e = new_freer("e");
    d->victim = y;
    host_connect(y, 0, d, 0);
    host_connect(y, 0, e, 0);
    calls.clear();
    send(y, "bang");
    EXPECT_EQ(calls, (V{"d", "e", "ok"}));
    EXPECT_FALSE(object_isvalid(y));

    // A receiver reached through its second inlet frees itself; the host does not touch it afterwards.
    t_freer *f = new_freer("f", true);
    f->victim = f;
    host_connect(x, 0, f, 1);
    calls.clear();
    send(x, "bang");
    EXPECT_EQ(calls, (V{"f", "ok"}));
    EXPECT_FALSE(object_isvalid(f));
    object_free(d);
    object_free(e);

    // A receiver frees the next one and makes an object of the same size, which the allocator may well place
    // where the freed one was: the cord copied for this message was the freed one's, and the newcomer gets
    // nothing through it.
    t_freer *g = new_freer("g"), *h = new_freer("h"), *i = new_freer("i");
    g->victim = h;
    g->remake = true;
    host_connect(x, 0, g, 0);
    host_connect(x, 0, h, 0);
    host_connect(x, 0, i, 0);
    calls.clear();
    send(x, "bang");
    EXPECT_EQ(calls, (V{"g", "i", "ok"}));
    ASSERT_TRUE(object_isvalid(g->made));
    object_free(g->made);
    object_free(g);
    object_free(i);
    EXPECT_EQ(host_live_objects(), live);
}

namespace {

// A node of the cord and listener cases: "send" bangs its outlet, a bang and a notification are recorded with its
// name.
struct t_node {
    t_object ob;
    t_outlet *out;
    char name;
};

t_class *node_class;

void node_send(t_node *x) { outlet_bang(x->out); }
void node_bang(t_node *x) { calls.push_back(std::string(1, x->name) + " got bang"); }

t_max_err node_notify(t_node *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg == gensym("ping"))
        calls.push_back(std::string(1, x->name) + " heard " + ((t_node *)sender)->name);
    return 0;
}

t_node *new_node(char name)
{
    if (!node_class) {
        node_class = class_new("test.node", 0L, 0L, sizeof(t_node), 0L, 0);
        class_addmethod(node_class, (method)node_send, "send", 0);
        class_addmethod(node_class, (method)node_bang, "bang", 0);
        class_addmethod(node_class, (method)node_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), node_class);
    }
    t_node *x = (t_node *)object_alloc(node_class);
    x->out = outlet_new(x, nullptr);
    x->name = name;
    return x;
}

} // namespace

TEST_F(ObjectTest, CordsAndListenersStayRightThroughConnectsDetachesAndFreesInEitherOrder)
{
    // Each case runs steps on nodes a, b and c ("new n" makes n again, likely where a freed node was, so a cord or
    // listener entry a free failed to cut would reach it), then every node alive sends a bang and notifies its
    // listeners, in the order a, b, c.
    struct Case {
        const char *name;
        V steps;
        V heard;
    } cases[] = {
        {"a cord and its copy, one cut", {"connect a b", "connect a b", "disconnect a b"}, {"b got bang"}},
        {"both cords cut", {"connect a b", "connect a b", "disconnect a b", "disconnect a b"}, {}},
        {"receiver freed, then made anew", {"connect a b", "free b", "new b"}, {}},
        {"sender freed, receiver kept its other cord",
         {"connect a b", "connect c b", "free a", "new a"},
         {"b got bang"}},
        {"sender freed then receiver", {"connect a b", "free a", "free b", "new b", "new a"}, {}},
        {"receiver freed then sender", {"connect a b", "free b", "free a", "new a", "new b"}, {}},
        {"a cycle, one end freed", {"connect a b", "connect b a", "free a", "new a"}, {}},
        {"a cord to itself", {"connect a a", "connect a b", "free a", "new a"}, {}},
        {"listener attached and detached", {"attach b a", "attach c a", "detach b a"}, {"c heard a"}},
        {"listener attached twice counts once", {"attach b a", "attach b a"}, {"b heard a"}},
        {"listener freed, then made anew", {"attach b a", "attach c a", "free b", "new b"}, {"c heard a"}},
        {"object listened to freed, then its listener",
         {"attach b a", "attach b c", "free a", "free b", "new b", "new a"},
         {}},
        {"listener freed, then the object listened to",
         {"attach b a", "free b", "free a", "new a", "new b"},
         {}},
        {"listening to each other, one freed", {"attach a b", "attach b a", "free a", "new a"}, {}},
        {"listening to itself, freed", {"attach a a", "attach b a", "free a", "new a"}, {}},
        {"cords and listeners of a node freed around it",
         {"connect a b", "connect b c", "attach c b", "attach b a", "free b", "new b", "connect a b"},
         {"b got bang"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const long live = host_live_objects();
        std::map<char, t_node *> nodes{{'a', new_node('a')}, {'b', new_node('b')}, {'c', new_node('c')}};
        for (const std::string &step : k.steps) {
            char verb[16], n, m = 0;
            ASSERT_GE(sscanf(step.c_str(), "%15s %c %c", verb, &n, &m), 2);
            const std::string v = verb;
            if (v == "connect")
                EXPECT_EQ(host_connect(nodes[n], 0, nodes[m], 0), MAX_ERR_NONE);
            else if (v == "disconnect")
                EXPECT_EQ(host_disconnect(nodes[n], 0, nodes[m], 0), MAX_ERR_NONE);
            else if (v == "attach")
                EXPECT_EQ(object_attach_byptr(nodes[n], nodes[m]), MAX_ERR_NONE);
            else if (v == "detach")
                EXPECT_EQ(object_detach_byptr(nodes[n], nodes[m]), MAX_ERR_NONE);
            else if (v == "free")
                object_free(nodes[n]), nodes.erase(n);
            else if (v == "new")
                nodes[n] = new_node(n);
        }
        calls.clear();
        for (auto &entry : nodes) {
            send(entry.second, "send");
            object_notify(entry.second, gensym("ping"), nullptr);
        }
        EXPECT_EQ(calls, k.heard);
        for (auto &entry : nodes)
            object_free(entry.second);
        EXPECT_EQ(host_live_objects(), live);
    }
}

TEST_F(ObjectTest, LiveChecksOnAnotherThreadStayRightWhileObjectsComeAndGo)
{
    // The check takes no lock: while one thread makes and frees thousands of objects (the registry's table
    // grows and is rebuilt many times over), another keeps finding the objects that stay and sending to two.
    std::vector<t_freer *> stay;
    for (int i = 0; i < 50; i++)
        stay.push_back(new_freer("stay"));
    t_freer *target = stay[0];
    t_typed *sender = (t_typed *)make("test.typed");
    host_connect(sender, 0, target, 0);
    host_connect(sender, 0, stay[1], 0);
    calls.clear();
    std::atomic<bool> done{false};
    std::atomic<long> misses{0}, rounds{0};
    std::thread checker([&] {
        while (!done.load()) {
            for (t_freer *f : stay)
                if (!object_isvalid(f))
                    misses++;
            outlet_bang(sender->out);
            rounds++;
        }
    });
    std::vector<t_freer *> batch;
    for (int round = 0; round < 40; round++) {
        for (int i = 0; i < 200 + 50 * round; i++)
            batch.push_back(new_freer("passing"));
        for (t_freer *f : batch)
            object_free(f);
        batch.clear();
    }
    while (rounds.load() < 3)
        std::this_thread::yield();
    done = true;
    checker.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(calls.size(), 2 * (size_t)rounds.load()) << "both receivers got every message";
    for (t_freer *f : stay)
        EXPECT_TRUE(object_isvalid(f));
    object_free(sender);
    for (t_freer *f : stay)
        object_free(f);
}

TEST_F(ObjectTest, SymbolsInternedOnTwoThreadsAtOnceAreOneSymbolPerName)
{
    // Lookups take no lock: two threads intern the same new names at once (the index grows many times over
    // meanwhile) and must get one symbol per name, holding that name; names made before stay found.
    const int n = 20000;
    t_symbol *before = gensym("float");
    std::vector<t_symbol *> mine(n), theirs(n);
    std::atomic<long> wrong{0};
    auto intern = [&](std::vector<t_symbol *> &out) {
        char name[32];
        for (int i = 0; i < n; i++) {
            snprintf(name, sizeof name, "two-threads %d", i);
            out[(size_t)i] = gensym(name);
            if (gensym("float") != before)
                wrong++;
        }
    };
    std::thread other([&] { intern(theirs); });
    intern(mine);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(mine, theirs);
    EXPECT_STREQ(mine[0]->s_name, "two-threads 0");
    EXPECT_STREQ(mine[n - 1]->s_name, "two-threads 19999");
    EXPECT_EQ(std::set<t_symbol *>(mine.begin(), mine.end()).size(), (size_t)n);
}

TEST_F(ObjectTest, ANameFilledInPlaceIsTheSymbolOfThatName)
{
    auto letters = [](char *text, long length, void *arg) {
        for (long i = 0; i < length; i++)
            text[i] = (char)('a' + (i + *(long *)arg) % 26);
    };
    long from = 0;
    EXPECT_EQ(gensym_fill(5, letters, &from), gensym("abcde")) << "an existing name";
    from = 7;
    t_symbol *made = gensym_fill(4, letters, &from);
    EXPECT_STREQ(made->s_name, "hijk");
    EXPECT_EQ(gensym("hijk"), made) << "a name made in place is found by its text";
    // A zero written into the name ends it, as it ends a name given to gensym.
    auto early_end = [](char *text, long length, void *) { memcpy(text, "ab\0cd", (size_t)length); };
    EXPECT_EQ(gensym_fill(5, early_end, nullptr), gensym("ab"));
    EXPECT_EQ(gensym_fill(0, letters, &from), symbol_empty());
}

TEST_F(ObjectTest, AtomsPutAsPiecesMakeTheTextAndHandOnSymbolsUncopied)
{
    t_symbol *plain = gensym("a-plain-name"), *spaced = gensym("two \"words\\"), *empty = symbol_empty();
    t_atom av[7];
    atom_setlong(av, -12);
    atom_setfloat(av + 1, 2.5);
    atom_setsym(av + 2, plain);
    atom_setsym(av + 3, spaced);
    atom_setsym(av + 4, empty);
    atom_setobj(av + 5, av);
    av[6].a_type = A_NOTHING;
    struct Pieces {
        std::string text;
        std::vector<const char *> starts;
    } got;
    atoms_puttext(7, av,
                  [](const char *text, size_t length, void *arg) {
                      Pieces *p = (Pieces *)arg;
                      p->text.append(text, length);
                      p->starts.push_back(text);
                  },
                  &got);
    EXPECT_EQ(got.text, "-12 2.5 a-plain-name \"two \\\"words\\\\\" \"\" <object> <none>");
    char *whole = atoms_totext(7, av);
    EXPECT_EQ(got.text, whole);
    sysmem_freeptr(whole);
    EXPECT_NE(std::find(got.starts.begin(), got.starts.end(), plain->s_name), got.starts.end())
        << "a symbol that needs no quotes goes out as its own text";
}

TEST_F(ObjectTest, ConsoleKeepsKindClassAndUserTextLiterally)
{
    object_post(x, "%s", "50% done %s");
    object_warn(x, "w %ld", 3L);
    post("plain");
    EXPECT_EQ(console_lines(), (V{"post test.typed: 50% done %s", "warning test.typed: w 3", "post: plain"}));
}
