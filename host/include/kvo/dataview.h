/* The host's table view ("jdataview"): a list of rows in named columns, shown inside its client's box in the
   patcher views the client names, with cells the client paints itself.

   Rows are identified by row references, values the client chooses (never 0), in the order added. The view
   calls its client's A_CANT methods:
   - "custompaintcell" (t_object *patcherview, t_symbol *colname, t_rowref row, double width, double height,
     long selected) for every visible cell of a column given a custom paint, during the box's paint: the
     view's context (patcherview_get_jgraphics) is then translated to the cell's top left corner and clipped
     to the cell;
   - "selected" (t_symbol *colname, t_rowref row) synchronously whenever a row becomes selected, by a click or
     by jdataview_selectcell, also when it was selected already; never for row 0 (no selection);
   - "newpatcherview" (t_object *patcherview) before the box is first painted or clicked in a patcher view,
     and "freepatcherview" (t_object *patcherview) when such a view goes while the view lives.
   The table stands in for the native view a host lays over the box: when the client's class has no "paint"
   or "mousedown" of its own, the view gives it one that paints the table, and takes clicks on rows in a locked
   patcher view. A view is freed with object_free. */
#ifndef KVO_DATAVIEW_H
#define KVO_DATAVIEW_H

#include "kvo/graphics.h"
#include "kvo/object.h"

KVO_C_BEGIN

typedef void *t_rowref;
typedef struct _jcolumn t_jcolumn;

/* Width of the vertical scroll bar, in pixels. */
enum { JDATAVIEW_SCROLLBAR_WIDTH = 16 };

t_object *jdataview_new(void);
void jdataview_setclient(t_object *dv, t_object *client);
t_object *jdataview_getclient(t_object *dv);
/* Frame drawn inside the box edge, in pixels (1 at first). */
void jdataview_setborderthickness(t_object *dv, long thickness);
/* Whether the scroll bars take room: a vertical bar of JDATAVIEW_SCROLLBAR_WIDTH pixels at the right. There is
   no horizontal bar; the setting is recorded. */
void jdataview_setscrollvisible(t_object *dv, long vertical, long horizontal);
/* Row height in pixels (at least 1; 17 at first). */
void jdataview_setheight(t_object *dv, long height);
/* 1: the rightmost column reaches the right edge of the rows, within its maximum width. */
void jdataview_setautosizerightcolumn(t_object *dv, long way);
/* Recorded only: rows are never dragged. */
void jdataview_setdragenabled(t_object *dv, long way);
/* Height of the band of column names above the rows (0: none; 0 at first). */
void jdataview_setcolumnheaderheight(t_object *dv, double height);
void jdataview_setfontname(t_object *dv, t_symbol *name);
void jdataview_setfontsize(t_object *dv, double size);

/* A column named `name`, placed before the column `before` (0 or unknown: after the others). */
t_jcolumn *jdataview_addcolumn(t_object *dv, t_symbol *name, t_symbol *before);
void jcolumn_setwidth(t_jcolumn *col, long width);
void jcolumn_setmaxwidth(t_jcolumn *col, long width);
/* The client method that paints the column's cells. */
void jcolumn_setcustompaint(t_jcolumn *col, t_symbol *msg);
/* 1: the custom painter paints the whole cell, selection included; the view adds no highlight of its own over
   a selected row (0 at first). */
void jcolumn_setoverridepaint(t_jcolumn *col, long way);

/* Removes every row; no row is selected then. */
void jdataview_clear(t_object *dv);
/* Appends rows after the existing ones. */
void jdataview_addrows(t_object *dv, long count, t_rowref *rows);
/* Removes the first row of each reference given (one the view does not hold is passed over); the rows after it
   move up, and a removed selected row leaves no row selected unless its reference has another row. Removing the
   last row costs the same however many rows there are. */
void jdataview_deleterows(t_object *dv, long count, t_rowref *rows);
/* Asks for a repaint of the box showing the cell. */
void jdataview_redrawcell(t_object *dv, t_symbol *colname, t_rowref row);
/* Selects a row, scrolls it into sight in every view and tells the client ("selected"); row 0 selects
   nothing and tells nothing; a row the view does not hold changes nothing. */
void jdataview_selectcell(t_object *dv, t_symbol *colname, t_rowref row);

/* Shows the table inside the box in a patcher view, or hides it there. */
void jdataview_patchervis(t_object *dv, t_object *patcherview, t_object *box);
void jdataview_patcherinvis(t_object *dv, t_object *patcherview);

/* ---------- control for the runner and the tests ---------- */

/* The newest table view whose client is the box, or 0. */
t_object *host_dataview_of(t_object *client);
typedef struct _host_dataview_info {
    long rows;
    t_rowref selected;      /* 0: none */
    long rowheight;
    long border;
    long vscroll;           /* the vertical scroll bar takes room */
    double headerheight;
    t_symbol *fontname;     /* 0 until set */
    double fontsize;
    long columns;
} t_host_dataview_info;
t_max_err host_dataview_info(t_object *dv, t_host_dataview_info *info);
typedef struct _host_dataview_column {
    t_symbol *name;
    long width;
    long maxwidth;
    t_symbol *custompaint;  /* 0 without */
    long overridepaint;
} t_host_dataview_column;
t_max_err host_dataview_column(t_object *dv, long index, t_host_dataview_column *info);
t_rowref host_dataview_row(t_object *dv, long index);
/* Whether the table shows in a patcher view (jdataview_patchervis). */
long host_dataview_visible(t_object *dv, t_object *patcherview);
/* Pixels scrolled down from the first row in a view. */
double host_dataview_scroll(t_object *dv, t_object *patcherview);
/* Where the row at a position (0 first) lies in the box in a view, as the paint places it (the rows area may
   cut it): answers MAX_ERR_GENERIC when there is no such row or the box is not in the view. */
t_max_err host_dataview_rowrect(t_object *dv, t_object *patcherview, long index, t_rect *rect);

KVO_C_END

#endif
