// A notation engine owned by a small test box, with host services of fixed behaviour: every character of a text
// is half the font size wide and the font size tall, the keyboard is scripted, alerts and repaints are counted.
// Header only: each test program includes it once.
#ifndef MUSICSCORE_FIXTURE_H
#define MUSICSCORE_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"
#include "kvo.musicscore-internal.h"

// State shared with the fake services. keys holds 128 key bits in 16 bytes: hold(125) sets bit 5
// of byte 15. cursor stays at -100 until a cursor is set, and the mouse tests use that to see that
// none was.
struct FakeHost {
    unsigned char keys[16] = {0};
    int alerts = 0;
    int refreshes = 0;
    std::vector<t_drawlist_entry *> shown;
    t_rect box = {0, 0, 400, 300};
    double surface_w = 0, surface_h = 0;
    int scrollbars_made = 0, scrollbars_freed = 0;
    std::vector<double> frames;
    double scroll = 0;
    long locked = 1;
    long cursor = -100;
    std::vector<std::string> scrollbar_events;
    void hold(long code) { keys[code / 8] |= (unsigned char)(1u << (code % 8)); }
    void release_all() { memset(keys, 0, sizeof keys); }
};

// Set to the running test's host in SetUp and back to null in TearDown. Every fake service reads
// through it, so they can be called only while a ScoreTest is running.
inline FakeHost *fake = nullptr;
// Stands for the scroll bar record while the fake has "made" one.
inline char fake_scrollbar_record;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). For example, "Caf\xC3\xA9" is
// 4 characters, so at size 9 it is 18 wide and 9 tall.
inline void fake_measure(t_symbol *font, short face, double size, const char *text, double *w, double *h)
{
    size_t characters = 0;
    for (const char *p = text; *p; p++)
        characters += ((unsigned char)*p & 0xC0) != 0x80;
    *w = characters * size / 2;
    *h = size;
}
// The host's font numbers.
inline t_symbol *fake_fontname(long number)
{
    static const char *names[] = {"Arial", "Geneva", "Verdana", "Helvetica", "Courier", "Times", "MusicText"};
    // Only numbers 0 to 6 name a font; any other number gives the empty symbol.
    return number >= 0 && number < 7 ? gensym(names[number]) : symbol_empty();
}
inline void fake_getkeys(unsigned char map[16]) { memcpy(map, fake->keys, 16); }
inline void fake_alert() { fake->alerts++; }
inline void fake_show(t_musicscore *x, t_drawlist_entry *e) { fake->shown.push_back(e); }
inline void fake_refresh(t_musicscore *x) { fake->refreshes++; }
inline long fake_boxrect(t_musicscore *x, t_symbol *name, t_rect *r)
{
    *r = fake->box;
    return 0;
}
inline void fake_surface(t_musicscore *x, double w, double h)
{
    fake->surface_w = w;
    fake->surface_h = h;
}
inline void fake_surface_size(const t_musicscore *x, double *w, double *h)
{
    *w = fake->surface_w;
    *h = fake->surface_h;
}
// A non-null patching rectangle stands for making a scroll bar and null for freeing one. The
// engine's pointer is set to the placeholder or cleared to match, and the counters record each
// call.
inline void fake_scrollbar(t_musicscore *x, const t_rect *patching, const t_rect *presentation)
{
    if (patching) {
        fake->scrollbars_made++;
        x->scrollbar = (t_jscrollbar *)&fake_scrollbar_record;
    } else {
        fake->scrollbars_freed++;
        x->scrollbar = nullptr;
    }
}
inline void fake_scrollbar_frame(t_musicscore *x, double width) { fake->frames.push_back(width); }
inline void fake_scrollbar_framecolor(t_musicscore *x, long index) {}
inline void fake_scrollbar_top(t_musicscore *x) {}
inline void fake_scrollbar_update(t_musicscore *x, t_symbol *name) {}
inline void fake_release(t_musicscore *x) { x->scrollbar = nullptr; }
// Without a scroll bar the offset is 0, whatever the test has put in scroll.
inline double fake_scroll(t_musicscore *x, t_object *view) { return x->scrollbar ? fake->scroll : 0; }
// The scroll bar takes the right-hand 18 pixels of the box.
inline long fake_scrollbar_mouse(t_musicscore *x, t_object *view, long event, t_pt pt, long modifiers)
{
    // In a 400-wide box, only points at x 382 and beyond reach the bar. Each one that does is
    // recorded by its event number and returns 1.
    if (!x->scrollbar || pt.x < fake->box.width - MUSICSCORE_SCROLLBAR_WIDTH)
        return 0;
    fake->scrollbar_events.push_back(std::to_string(event));
    return 1;
}
inline long fake_view_locked(t_object *view) { return fake->locked; }
inline void fake_cursor(t_musicscore *x, t_object *view, long number) { fake->cursor = number; }

// The object that owns the engine. Its numsystems attribute forwards both get and set to the
// engine through score, so those forwarders work only after SetUp has filled score in.
struct t_scoreowner {
    t_object ob;
    t_musicscore *score;
};

inline t_class *scoreowner_class;

inline t_max_err scoreowner_getnumsystems(t_scoreowner *o, void *attr, long *ac, t_atom **av)
{
    return musicscore_getnumberofsystems(o->score, attr, ac, av);
}
inline t_max_err scoreowner_numsystems(t_scoreowner *o, void *attr, long ac, t_atom *av)
{
    return musicscore_numberofsystems(o->score, attr, ac, av);
}

class ScoreTest : public HostTest {
protected:
    void SetUp() override
    {
        // Every service is first reset to the defaults and then overridden one by one, so each
        // test starts from the same table and any service not listed keeps its default.
        HostTest::SetUp();
        fake = &host;
        musicscore_host = musicscore_host_defaults;
        musicscore_host.measure = fake_measure;
        musicscore_host.fontname = fake_fontname;
        musicscore_host.getkeys = fake_getkeys;
        musicscore_host.alert = fake_alert;
        musicscore_host.show = fake_show;
        musicscore_host.refresh = fake_refresh;
        musicscore_host.boxrect = fake_boxrect;
        musicscore_host.surface = fake_surface;
        musicscore_host.surface_size = fake_surface_size;
        musicscore_host.scrollbar = fake_scrollbar;
        musicscore_host.scrollbar_frame = fake_scrollbar_frame;
        musicscore_host.scrollbar_framecolor = fake_scrollbar_framecolor;
        musicscore_host.scrollbar_top = fake_scrollbar_top;
        musicscore_host.scrollbar_update = fake_scrollbar_update;
        musicscore_host.release = fake_release;
        musicscore_host.scroll = fake_scroll;
        musicscore_host.scrollbar_mouse = fake_scrollbar_mouse;
        musicscore_host.view_locked = fake_view_locked;
        musicscore_host.cursor = fake_cursor;
        // The owner class is made and registered once; later tests reuse it.
        if (!scoreowner_class) {
            scoreowner_class = class_new("test.scoreowner", nullptr, nullptr, sizeof(t_scoreowner), nullptr, 0);
            class_addattr(scoreowner_class, attr_offset_new("numsystems", gensym("long"), 0,
                                                            (method)scoreowner_getnumsystems,
                                                            (method)scoreowner_numsystems, 0));
            class_register(gensym("nobox"), scoreowner_class);
        }
        owner = (t_scoreowner *)object_alloc(scoreowner_class);
        x = musicscore_new(&owner->ob, 0, t_rect{0, 0, 400, 300}, t_rect{0, 0, 400, 300});
        owner->score = x;
        // Creating the engine may already repaint; resetting the count leaves tests only their own
        // refreshes.
        host.refreshes = 0;
    }
    void TearDown() override
    {
        // The engine is freed before its owner. Restoring the defaults and clearing fake keeps
        // later tests from reaching this host.
        musicscore_free(x);
        object_free(owner);
        musicscore_host = musicscore_host_defaults;
        fake = nullptr;
        HostTest::TearDown();
    }

    // A note or rest made by the "note" command with the pen at (px, py).
    t_drawlist_entry *note(double px, double py, long code = 0)
    {
        musicscore_moveto(x, (long)px, (long)py);
        musicscore_note(x, code);
        return x->list.current;
    }
    // An entry of any kind with the given rectangle and its anchor at its top-left corner, made directly; the
    // chain is re-sorted.
    t_drawlist_entry *entry(long kind, double left, double top, double right, double bottom)
    {
        x->pen_x = left;
        x->pen_y = top;
        t_drawlist_entry *e = musicscore_newobject(x);
        e->kind = kind;
        e->left = left, e->top = top, e->right = right, e->bottom = bottom;
        // Note and rest entries get the text a note command would give them, so code that reads
        // text finds it.
        if (kind == DRAWLIST_NOTE || kind == DRAWLIST_REST)
            e->text = musicscore_notetext(kind == DRAWLIST_NOTE ? 'n' : ' ', kind == DRAWLIST_NOTE ? 'q' : '/');
        // Sorting after the rectangle is set puts the new entry in its place in the chain by
        // position.
        musicscore_sort(x);
        return e;
    }
    // A note whose bottom (its position) is `bottom`, anchored on its own height.
    t_drawlist_entry *head(double left, double bottom, char acc = 'n', unsigned char glyph = 'q')
    {
        x->pen_x = left;
        x->pen_y = bottom;
        t_drawlist_entry *e = musicscore_newobject(x);
        e->kind = DRAWLIST_NOTE;
        e->left = left, e->right = left + 12, e->bottom = bottom, e->top = bottom - 6;
        e->text = musicscore_notetext((unsigned char)acc, glyph);
        musicscore_sort(x);
        return e;
    }
    std::vector<t_drawlist_entry *> chain() const
    {
        std::vector<t_drawlist_entry *> v;
        for (t_drawlist_entry *e = x->list.first; e; e = e->newer)
            v.push_back(e);
        return v;
    }
    std::vector<t_drawlist_entry *> timechain() const
    {
        std::vector<t_drawlist_entry *> v;
        // Walks the time order: findnextdelta from null gives the first entry, and from each entry
        // gives the next.
        for (t_drawlist_entry *e = musicscore_findnextdelta(x, nullptr); e; e = musicscore_findnextdelta(x, e))
            v.push_back(e);
        return v;
    }
    // y of the top staff line of staff k in system s.
    double topline(long s = 0, long k = 0) const
    {
        // Worked: with the system height of 79 that the tests assume, topline(1, 0) is 79 +
        // rhythmspace + abovestaff.
        return s * musicscore_systemheight(x) + k * musicscore_unitheight(x) + x->rhythmspace + x->abovestaff;
    }
    // Calls an attribute setter the way the attribute system would, with one long atom and no
    // attribute object.
    t_max_err setattr(t_max_err (*setter)(t_musicscore *, void *, long, t_atom *), long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        return setter(x, nullptr, 1, &a);
    }

    t_scoreowner *owner = nullptr;
    t_musicscore *x = nullptr;
    FakeHost host;
};

#endif
