// Graphics contexts on image surfaces: state, transforms, paths, fills and strokes, on cairo.
#include <cmath>

#include "gfx.h"

t_jgraphics *jgraphics_create(t_jsurface *target)
{
    if (!target)
        return nullptr;
    t_jgraphics *g = new t_jgraphics{cairo_create(target->cs), jgraphics_surface_reference(target), FontState(), {}};
    cairo_set_source_rgba(g->cr, 0, 0, 0, 1);
    cairo_set_line_width(g->cr, 1);
    return g;
}

void jgraphics_destroy(t_jgraphics *g)
{
    if (!g)
        return;
    cairo_destroy(g->cr);
    jgraphics_surface_destroy(g->target);
    delete g;
}

t_jsurface *jgraphics_get_target(t_jgraphics *g) { return g ? g->target : nullptr; }

void jgraphics_save(t_jgraphics *g)
{
    if (!g)
        return;
    cairo_save(g->cr);
    g->saved.push_back(g->font);
}

void jgraphics_restore(t_jgraphics *g)
{
    // An unbalanced restore would put cairo into an error state for good; it is ignored instead.
    if (!g || g->saved.empty())
        return;
    cairo_restore(g->cr);
    g->font = g->saved.back();
    g->saved.pop_back();
}

void jgraphics_set_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha)
{
    if (g)
        cairo_set_source_rgba(g->cr, red, green, blue, alpha);
}

void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *c)
{
    if (g && c)
        cairo_set_source_rgba(g->cr, c->red, c->green, c->blue, c->alpha);
}

void jgraphics_set_line_width(t_jgraphics *g, double width)
{
    if (g)
        cairo_set_line_width(g->cr, width < 0 ? 0 : width);
}

double jgraphics_get_line_width(t_jgraphics *g) { return g ? cairo_get_line_width(g->cr) : 0; }

void jgraphics_translate(t_jgraphics *g, double tx, double ty)
{
    if (g)
        cairo_translate(g->cr, tx, ty);
}

void jgraphics_scale(t_jgraphics *g, double sx, double sy)
{
    // A zero scale would make the matrix singular and stop the context for good.
    if (g && sx != 0 && sy != 0)
        cairo_scale(g->cr, sx, sy);
}

void jgraphics_new_path(t_jgraphics *g)
{
    if (g)
        cairo_new_path(g->cr);
}

void jgraphics_move_to(t_jgraphics *g, double x, double y)
{
    if (g)
        cairo_move_to(g->cr, x, y);
}

void jgraphics_line_to(t_jgraphics *g, double x, double y)
{
    if (g)
        cairo_line_to(g->cr, x, y);
}

// Cairo refuses relative moves without a current point (and stops the context); the platform starts them at
// the origin instead.
static void ensure_current_point(cairo_t *cr)
{
    if (!cairo_has_current_point(cr))
        cairo_move_to(cr, 0, 0);
}

void jgraphics_rel_move_to(t_jgraphics *g, double dx, double dy)
{
    if (!g)
        return;
    ensure_current_point(g->cr);
    cairo_rel_move_to(g->cr, dx, dy);
}

void jgraphics_rel_line_to(t_jgraphics *g, double dx, double dy)
{
    if (!g)
        return;
    ensure_current_point(g->cr);
    cairo_rel_line_to(g->cr, dx, dy);
}

void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (g)
        cairo_curve_to(g->cr, x1, y1, x2, y2, x3, y3);
}

void jgraphics_rel_curve_to(t_jgraphics *g, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
{
    if (!g)
        return;
    ensure_current_point(g->cr);
    cairo_rel_curve_to(g->cr, dx1, dy1, dx2, dy2, dx3, dy3);
}

void jgraphics_close_path(t_jgraphics *g)
{
    if (g)
        cairo_close_path(g->cr);
}

void jgraphics_rectangle(t_jgraphics *g, double x, double y, double width, double height)
{
    if (g)
        cairo_rectangle(g->cr, x, y, width, height);
}

// Quarter ellipse from the end of one side to the start of the next, drawn as a scaled unit arc.
static void corner(cairo_t *cr, double cx, double cy, double rx, double ry, double a1, double a2)
{
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a1, a2);
    cairo_restore(cr);
}

void jgraphics_rectangle_rounded(t_jgraphics *g, double x, double y, double width, double height, double ovalwidth,
                                 double ovalheight)
{
    if (!g)
        return;
    double rx = std::fmin(std::fabs(ovalwidth) / 2, std::fabs(width) / 2);
    double ry = std::fmin(std::fabs(ovalheight) / 2, std::fabs(height) / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(g->cr, x, y, width, height);
        return;
    }
    cairo_t *cr = g->cr;
    cairo_new_sub_path(cr);
    corner(cr, x + width - rx, y + ry, rx, ry, -M_PI / 2, 0);
    corner(cr, x + width - rx, y + height - ry, rx, ry, 0, M_PI / 2);
    corner(cr, x + rx, y + height - ry, rx, ry, M_PI / 2, M_PI);
    corner(cr, x + rx, y + ry, rx, ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void jgraphics_arc(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2)
{
    if (g)
        cairo_arc(g->cr, xc, yc, std::fabs(radius), angle1, angle2);
}

void jgraphics_arc_negative(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2)
{
    if (g)
        cairo_arc_negative(g->cr, xc, yc, std::fabs(radius), angle1, angle2);
}

void jgraphics_ellipse(t_jgraphics *g, double x, double y, double width, double height)
{
    if (!g || width == 0 || height == 0)
        return;
    cairo_new_sub_path(g->cr);
    corner(g->cr, x + width / 2, y + height / 2, std::fabs(width) / 2, std::fabs(height) / 2, 0, 2 * M_PI);
    cairo_close_path(g->cr);
}

long jgraphics_get_current_point(t_jgraphics *g, double *x, double *y)
{
    double px = 0, py = 0;
    long has = g && cairo_has_current_point(g->cr);
    if (has)
        cairo_get_current_point(g->cr, &px, &py);
    if (x)
        *x = px;
    if (y)
        *y = py;
    return has;
}

// Whether the path is one rectangle that covers the whole surface, unclipped, in an opaque colour.
static bool covers_all(t_jgraphics *g)
{
    cairo_t *cr = g->cr;
    double r, gr, b, a;
    cairo_operator_t op = cairo_get_operator(cr);
    if ((op != CAIRO_OPERATOR_OVER && op != CAIRO_OPERATOR_SOURCE) ||
        cairo_pattern_get_rgba(cairo_get_source(cr), &r, &gr, &b, &a) != CAIRO_STATUS_SUCCESS || a < 1)
        return false;
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    if (std::fmin(x0, x1) > 0 || std::fmin(y0, y1) > 0 || std::fmax(x0, x1) < g->target->width ||
        std::fmax(y0, y1) < g->target->height)
        return false;
    cairo_path_t *path = cairo_copy_path(cr);
    bool rect = path->status == CAIRO_STATUS_SUCCESS && path->num_data >= 8;
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY}, pts[5][2];
    int points = 0;
    for (int i = 0; rect && i < path->num_data; i += path->data[i].header.length) {
        cairo_path_data_t *d = &path->data[i];
        if (d->header.type == CAIRO_PATH_CLOSE_PATH)
            continue;
        if (points == 5 || d->header.type == CAIRO_PATH_CURVE_TO ||
            (d->header.type == CAIRO_PATH_MOVE_TO && points > 0 && i + d->header.length < path->num_data)) {
            rect = false;
            break;
        }
        double px = d[1].point.x, py = d[1].point.y;
        cairo_user_to_device(cr, &px, &py);
        lo[0] = std::fmin(lo[0], px), lo[1] = std::fmin(lo[1], py);
        hi[0] = std::fmax(hi[0], px), hi[1] = std::fmax(hi[1], py);
        pts[points][0] = px, pts[points][1] = py;
        points++;
    }
    cairo_path_destroy(path);
    // Every point on a corner of the bounds: an upright rectangle, not some other shape around the surface.
    for (int k = 0; rect && k < points; k++)
        rect = (pts[k][0] == lo[0] || pts[k][0] == hi[0]) && (pts[k][1] == lo[1] || pts[k][1] == hi[1]);
    // Four corners (a trailing move after the close is the fifth point) of an axis-aligned rectangle.
    return rect && points >= 4 && points <= 5 && lo[0] <= 0 && lo[1] <= 0 && hi[0] >= g->target->width &&
           hi[1] >= g->target->height;
}

void jgraphics_fill(t_jgraphics *g)
{
    if (!g)
        return;
    // Filling all of a recorded surface in an opaque colour paints it instead, which lets cairo drop what was
    // recorded under it: content redrawn from scratch does not pile up.
    if (g->target->recorded && covers_all(g)) {
        cairo_new_path(g->cr);
        cairo_paint(g->cr);
        return;
    }
    cairo_fill(g->cr);
}

void jgraphics_fill_preserve(t_jgraphics *g)
{
    if (g)
        cairo_fill_preserve(g->cr);
}

void jgraphics_stroke(t_jgraphics *g)
{
    if (g)
        cairo_stroke(g->cr);
}

void jgraphics_stroke_preserve(t_jgraphics *g)
{
    if (g)
        cairo_stroke_preserve(g->cr);
}

void jgraphics_paint(t_jgraphics *g)
{
    if (g)
        cairo_paint(g->cr);
}
