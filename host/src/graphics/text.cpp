// Fonts and text through pango and fontconfig: the project's font folder, the names the objects use mapped to
// installed metric-compatible families, text drawn at the current point, measured, and laid out in a rectangle.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "gfx.h"
#include "kvo/hostview.h"
#include "kvo/object.h"

#ifndef KVO_FONT_DIR
#define KVO_FONT_DIR ""
#endif

namespace {

// Families the objects name that this platform lacks, and the installed families with the same metrics.
const char *const font_aliases[][2] = {
    {"Arial", "Liberation Sans"},     {"Helvetica", "Liberation Sans"}, {"Times", "Liberation Serif"},
    {"Courier", "Liberation Mono"},   {"Geneva", "DejaVu Sans"},        {"Verdana", "DejaVu Sans"},
};

// Process-wide text state, built lazily by text_start under `lock`, and read by every measure,
// draw and font lookup below.
struct TextSystem {
    std::recursive_mutex lock;
    FcConfig *config = nullptr;
    PangoFontMap *fontmap = nullptr;
    PangoContext *context = nullptr;
    std::string folder;
};

TextSystem &text_system()
{
    // Allocated and never deleted, so the lock and the context stay valid for a late caller during
    // process exit.
    static TextSystem *t = new TextSystem;
    return *t;
}

// One fontconfig alias per pair of font_aliases, with binding "same", so for example a request for
// Arial prefers Liberation Sans as if it were Arial.
std::string alias_config()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const auto &a : font_aliases)
        xml += std::string("<alias binding=\"same\"><family>") + a[0] + "</family><prefer><family>" + a[1] +
               "</family></prefer></alias>\n";
    return xml + "</fontconfig>\n";
}

// Builds the font configuration once: the system's, our aliases, and the project's own font folder (where the
// build puts "MusicText").
void text_start(TextSystem &t)
{
    // Only the first call builds anything: a set context marks the system as started, and the
    // caller must hold `t.lock` (text_context does) so that two threads cannot both build it.
    if (t.context)
        return;
    const char *env = getenv("KVO_FONT_PATH");
    // A non-empty KVO_FONT_PATH in the environment wins over the built-in folder; an empty
    // variable counts as unset.
    t.folder = env && *env ? env : KVO_FONT_DIR;
    // The process's own configuration, so cairo's font backend sees the same fonts as pango.
    FcInit();
    t.config = FcConfigGetCurrent();
    // The temporary string lives to the end of this statement, so its c_str() is still valid while
    // fontconfig parses it.
    FcConfigParseAndLoadFromMemory(t.config, (const FcChar8 *)alias_config().c_str(), FcFalse);
    // An empty folder adds nothing, and host_font_folder then answers the empty string.
    if (!t.folder.empty())
        FcConfigAppFontAddDir(t.config, (const FcChar8 *)t.folder.c_str());
    // FreeType fonts, so that pango finds them through the fontconfig configuration built above.
    t.fontmap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    t.context = pango_font_map_create_context(t.fontmap);
    // Unhinted outlines at fractional positions: text measures the same at any place and scale.
    cairo_font_options_t *opts = cairo_font_options_create();
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(t.context, opts);
    cairo_font_options_destroy(opts);
    // Without this, pango would round glyph positions to whole pixels and widths would depend on
    // scale.
    pango_context_set_round_glyph_positions(t.context, FALSE);
}

// The caller owns the returned description and must free it with pango_font_description_free.
PangoFontDescription *describe(const FontState &f)
{
    PangoFontDescription *d = pango_font_description_new();
    pango_font_description_set_family(d, f.family.c_str());
    pango_font_description_set_style(d, f.slant == JGRAPHICS_FONT_SLANT_ITALIC ? PANGO_STYLE_ITALIC
                                                                               : PANGO_STYLE_NORMAL);
    pango_font_description_set_weight(d, f.weight == JGRAPHICS_FONT_WEIGHT_BOLD ? PANGO_WEIGHT_BOLD
                                                                                : PANGO_WEIGHT_NORMAL);
    // One point is one pixel; a size pango cannot use is raised to the smallest useful one, and one past what
    // the host draws is held there, said once for each size asked.
    double size = std::isfinite(f.size) && f.size >= 1 ? std::fmin(f.size, kvo_gfx::FONT_SIZE_MAX) : 1;
    // The set of sizes already reported is never freed, and each distinct oversized size is
    // reported only once; NaN fails this test, so it is raised to 1 silently.
    if (f.size > kvo_gfx::FONT_SIZE_MAX) {
        static std::set<double> *said = new std::set<double>;
        if (said->insert(f.size).second)
            error("graphics: a font size of %g is more than the host draws; using %g", f.size, kvo_gfx::FONT_SIZE_MAX);
    }
    // Absolute size in pango units: 12 pixels gives 12 × PANGO_SCALE (1024) = 12288.
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    return d;
}

void measure_layout(PangoLayout *l, double *width, double *height)
{
    PangoRectangle logical;
    // Logical extents include the line spacing; ink extents are not asked for.
    pango_layout_get_extents(l, nullptr, &logical);
    if (width)
        *width = (double)logical.width / PANGO_SCALE;
    if (height)
        *height = (double)logical.height / PANGO_SCALE;
}

void font_measure(const FontState &f, const char *utf8, double *width, double *height)
{
    // make_layout takes the same lock again through text_context, which the recursive mutex
    // allows.
    std::lock_guard<std::recursive_mutex> g(kvo_gfx::text_lock());
    PangoLayout *l = kvo_gfx::make_layout(f, utf8, true);
    measure_layout(l, width, height);
    g_object_unref(l);
}

void font_extents(const FontState &f, t_jgraphics_font_extents *e)
{
    if (!e)
        return;
    std::lock_guard<std::recursive_mutex> g(kvo_gfx::text_lock());
    PangoFontDescription *d = describe(f);
    // Metrics for the context's default language (nullptr).
    PangoFontMetrics *m = pango_context_get_metrics(kvo_gfx::text_context(), d, nullptr);
    e->ascent = (double)pango_font_metrics_get_ascent(m) / PANGO_SCALE;
    e->descent = (double)pango_font_metrics_get_descent(m) / PANGO_SCALE;
    e->height = (double)pango_font_metrics_get_height(m) / PANGO_SCALE;
    // Falls back to ascent plus descent when the font reports no line height.
    if (e->height <= 0)
        e->height = e->ascent + e->descent;
    // Pango's approximate character width, an average rather than the widest glyph.
    e->max_x_advance = (double)pango_font_metrics_get_approximate_char_width(m) / PANGO_SCALE;
    e->max_y_advance = 0;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
}

} // namespace

namespace kvo_gfx {

// Answers the lock without starting the text system.
std::recursive_mutex &text_lock() { return text_system().lock; }

PangoContext *text_context()
{
    TextSystem &t = text_system();
    std::lock_guard<std::recursive_mutex> g(t.lock);
    text_start(t);
    return t.context;
}

// Keeps valid UTF-8 as it is and turns each invalid byte into the two-byte encoding of that byte
// as a code point: 0xE9 becomes 0xC3 0xA9. A null text gives the empty string.
std::string valid_utf8(const char *text)
{
    std::string out;
    if (!text)
        return out;
    const char *p = text;
    const char *end = text + strlen(text);
    while (p < end) {
        const gchar *bad = nullptr;
        // On failure `bad` points at the first invalid byte; the valid run before it is copied,
        // and the scan resumes one byte past it.
        if (g_utf8_validate(p, end - p, &bad)) {
            out.append(p, end);
            break;
        }
        out.append(p, bad);
        unsigned char c = (unsigned char)*bad;
        out += (char)(0xc0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3f));
        p = bad + 1;
    }
    return out;
}

// The caller owns the returned layout and must unref it; with single_line, newlines do not start
// new paragraphs.
PangoLayout *make_layout(const FontState &f, const char *utf8, bool single_line)
{
    PangoLayout *l = pango_layout_new(text_context());
    PangoFontDescription *d = describe(f);
    pango_layout_set_font_description(l, d);
    pango_font_description_free(d);
    pango_layout_set_single_paragraph_mode(l, single_line);
    std::string text = valid_utf8(utf8);
    pango_layout_set_text(l, text.c_str(), (int)text.size());
    return l;
}

} // namespace kvo_gfx

using namespace kvo_gfx;

const char *host_font_folder(void)
{
    // Starting the system reads the folder first; the answer points into the static state's
    // string.
    text_context();
    return text_system().folder.c_str();
}

// The family that pango would actually load for `family` once aliases apply, or the empty symbol
// when no font loads.
t_symbol *host_font_resolve(const char *family)
{
    std::lock_guard<std::recursive_mutex> g(text_lock());
    FontState f;
    f.family = family ? family : "";
    PangoFontDescription *d = describe(f);
    PangoContext *ctx = text_context();
    PangoFont *font = pango_font_map_load_font(pango_context_get_font_map(ctx), ctx, d);
    pango_font_description_free(d);
    t_symbol *s = gensym("");
    if (font) {
        PangoFontDescription *got = pango_font_describe(font);
        s = gensym(pango_font_description_get_family(got));
        pango_font_description_free(got);
        g_object_unref(font);
    }
    return s;
}

/* ---------- text on a context ---------- */

void jgraphics_select_font_face(t_jgraphics *g, const char *family, t_jgraphics_font_slant slant,
                                t_jgraphics_font_weight weight)
{
    // Only stores the choice; fonts are looked up when text is drawn or measured.
    if (!g)
        return;
    g->font.family = family ? family : "";
    g->font.slant = slant;
    g->font.weight = weight;
}

void jgraphics_set_font_size(t_jgraphics *g, double size)
{
    if (g)
        g->font.size = size;
}

void jgraphics_set_font(t_jgraphics *g, t_jfont *font)
{
    if (g && font)
        g->font = FontState{font->family, font->slant, font->weight, font->size};
}

void jgraphics_font_extents(t_jgraphics *g, t_jgraphics_font_extents *extents)
{
    if (g)
        font_extents(g->font, extents);
}

// Treats the current point as the baseline origin, or (0, 0) when there is none. Pango draws from
// the layout's top, so the layout is moved up by its baseline; for example, at (10, 50) with
// baseline 9 and width 30, it draws from (10, 41) and leaves the point at (40, 50).
void jgraphics_show_text(t_jgraphics *g, const char *utf8)
{
    if (!g || !utf8)
        return;
    cairo_t *cr = g->cr;
    double x = 0, y = 0;
    if (cairo_has_current_point(cr))
        cairo_get_current_point(cr, &x, &y);
    // Taken after reading the current point and held until the layout is drawn and released.
    std::lock_guard<std::recursive_mutex> lock(text_lock());
    PangoLayout *l = make_layout(g->font, utf8, true);
    double width = 0;
    measure_layout(l, &width, nullptr);
    double baseline = (double)pango_layout_get_baseline(l) / PANGO_SCALE;
    cairo_move_to(cr, x, y - baseline);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
    cairo_move_to(cr, x + width, y);
}

void jgraphics_text_measure(t_jgraphics *g, const char *utf8, double *width, double *height)
{
    // With no graphics context, both answers are 0.
    if (g) {
        font_measure(g->font, utf8, width, height);
        return;
    }
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

/* ---------- fonts ---------- */

t_jfont *jfont_create(const char *family, t_jgraphics_font_slant slant, t_jgraphics_font_weight weight, double size)
{
    // The reference count starts at 1; each jfont_reference adds one and each jfont_destroy
    // removes one, and the font is deleted at zero.
    return new t_jfont{family ? family : "", slant, weight, size, {1}};
}

t_jfont *jfont_reference(t_jfont *font)
{
    if (font)
        font->refs++;
    return font;
}

void jfont_destroy(t_jfont *font)
{
    if (font && --font->refs == 0)
        delete font;
}

static FontState state_of(t_jfont *f) { return FontState{f->family, f->slant, f->weight, f->size}; }

void jfont_extents(t_jfont *font, t_jgraphics_font_extents *extents)
{
    if (font)
        font_extents(state_of(font), extents);
}

void jfont_text_measure(t_jfont *font, const char *utf8, double *width, double *height)
{
    if (font) {
        font_measure(state_of(font), utf8, width, height);
        return;
    }
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

// The pointer stays valid only while the font lives.
const char *jfont_get_family(t_jfont *font) { return font ? font->family.c_str() : ""; }

double jfont_get_font_size(t_jfont *font) { return font ? font->size : 0; }

/* ---------- text layout ---------- */

t_jtextlayout *jtextlayout_create(void) { return new t_jtextlayout; }

void jtextlayout_destroy(t_jtextlayout *layout) { delete layout; }

void jtextlayout_set(t_jtextlayout *layout, const char *utf8, t_jfont *font, double x, double y, double width,
                     double height, long justification, long flags)
{
    (void)flags;
    // `flags` is ignored; a null font keeps the layout's previous font, and the text is made valid
    // UTF-8 here, once.
    if (!layout)
        return;
    layout->text = valid_utf8(utf8);
    if (font)
        layout->font = state_of(font);
    layout->rect = t_rect{x, y, width, height};
    layout->justification = justification;
}

void jtextlayout_settextcolor(t_jtextlayout *layout, const t_jrgba *c)
{
    if (layout && c)
        layout->color = *c;
}

// Pango layout of a text set in the layout's rectangle width, aligned by its justification.
static PangoLayout *set_in_width(const t_jtextlayout *t, const std::string &text)
{
    PangoLayout *l = make_layout(t->font, text.c_str(), false);
    // A width of 0 or less leaves the layout unwrapped; otherwise it wraps at words, or within a
    // word too long for a line. 100.3 pixels becomes lround(102707.2) = 102707 units.
    if (t->rect.width > 0) {
        pango_layout_set_width(l, (int)std::lround(t->rect.width * PANGO_SCALE));
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    }
    long j = t->justification;
    // Right alignment wins when both the right and centred bits are set.
    pango_layout_set_alignment(l, j & JGRAPHICS_TEXT_JUSTIFICATION_RIGHT       ? PANGO_ALIGN_RIGHT
                                  : j & JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED ? PANGO_ALIGN_CENTER
                                                                               : PANGO_ALIGN_LEFT);
    return l;
}

void jtextlayout_measure(t_jtextlayout *layout, long start, long numchars, long includewhitespace, double *width,
                         double *height, long *numlines)
{
    double w = 0, h = 0;
    long lines = 0;
    if (layout) {
        const std::string &all = layout->text;
        long count = (long)g_utf8_strlen(all.c_str(), (gssize)all.size());
        // `start` and `numchars` count characters, not bytes, and are clamped to the text. For
        // "hello " (6 characters), start 2 and numchars 10 give n = 4, "llo ", which becomes "llo"
        // without trailing whitespace.
        start = start < 0 ? 0 : start > count ? count : start;
        long n = numchars < 0 || start + numchars > count ? count - start : numchars;
        const char *b = g_utf8_offset_to_pointer(all.c_str(), start);
        const char *e = g_utf8_offset_to_pointer(b, n);
        std::string part(b, e);
        if (!includewhitespace)
            part.erase(part.find_last_not_of(" \t\r\n") + 1);
        std::lock_guard<std::recursive_mutex> g(text_lock());
        PangoLayout *l = set_in_width(layout, part);
        // The widest line including its trailing blanks, which pango's layout extents leave out when wrapped.
        PangoLayoutIter *it = pango_layout_get_iter(l);
        // A pango layout always has at least one line, even when empty, so the loop reads at least
        // once.
        do {
            PangoRectangle r;
            pango_layout_iter_get_line_extents(it, nullptr, &r);
            w = std::fmax(w, (double)r.width / PANGO_SCALE);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        measure_layout(l, nullptr, &h);
        lines = pango_layout_get_line_count(l);
        g_object_unref(l);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (numlines)
        *numlines = lines;
}

void jtextlayout_draw(t_jtextlayout *layout, t_jgraphics *g)
{
    if (!layout || !g)
        return;
    cairo_t *cr = g->cr;
    const t_rect &r = layout->rect;
    std::lock_guard<std::recursive_mutex> lock(text_lock());
    PangoLayout *l = set_in_width(layout, layout->text);
    double h = 0;
    measure_layout(l, nullptr, &h);
    long j = layout->justification;
    // Bottom wins over vertically centred. For a rectangle 40 high holding text 16 high, centring
    // gives dy = 12; text taller than the rectangle gives a negative offset.
    double dy = j & JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM      ? r.height - h
                : j & JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED ? (r.height - h) / 2
                                                             : 0;
    PathKeeper keep(cr);
    // Save and restore put back the caller's clip and source colour; the clip is applied only when
    // the rectangle has both a positive width and a positive height.
    cairo_save(cr);
    if (r.width > 0 && r.height > 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_clip(cr);
    }
    const t_jrgba &c = layout->color;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_move_to(cr, r.x, r.y + dy);
    pango_cairo_show_layout(cr, l);
    cairo_restore(cr);
    g_object_unref(l);
}
