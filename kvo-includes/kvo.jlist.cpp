/* jlist: the item array, the current row, the selection and the edits. The table view's cells and settings are
   in kvo.jlist-view.cpp, resource files in kvo.jlist-files.cpp, what the list boxes share in kvo.jlist-box.cpp.

   The cells are painted on the main thread while messages may come from the scheduler thread: every function
   here that reads or changes the items or the rows holds the global critical region itself (it is re-entrant).
   A selection in the view is made after the region is left, since the view tells the owner at once and the
   owner sends the item out: receivers may do anything. */
#include "kvo.jlist.h"

#include <cstring>

#include "kvo.jlist-internal.h"

namespace kvo_jlist {

void destroy_item(t_jlist *list, void *item)
{
    if (item && !jlist_istext(list))
        jgraphics_surface_destroy((t_jsurface *)item);
}

void **new_items(t_atom_long n) { return (void **)sysmem_newptrclear((long)(n * (t_atom_long)sizeof(void *))); }

void show_rows(t_jlist *list, t_atom_long n)
{
    if (!list->dataview)
        return;
    jdataview_clear(list->dataview);
    if (n <= 0)
        return;
    t_rowref *ids = (t_rowref *)sysmem_newptr((long)(n * (t_atom_long)sizeof(t_rowref)));
    if (!ids)
        return;
    for (t_atom_long i = 0; i < n; i++)
        ids[i] = rowref(i + 1);
    jdataview_addrows(list->dataview, (long)n, ids);
    sysmem_freeptr(ids);
}

void drop_items(t_jlist *list, void **items, t_atom_long made, t_atom_long front)
{
    for (t_atom_long i = 0; i < made; i++)
        destroy_item(list, items[i]);
    sysmem_freeptr(items - front);
}

} // namespace kvo_jlist

using namespace kvo_jlist;

namespace {

t_atom_long clamp_row(t_jlist *list, t_atom_long row)
{
    if (row > list->numrows)
        row = list->numrows;
    return row < 1 ? 1 : row;
}

void redraw_row(t_jlist *list, t_atom_long row)
{
    if (list->dataview && row > 0)
        jdataview_redrawcell(list->dataview, list->kind, rowref(row));
}

} // namespace

/* ----- life ----- */

t_jlist *jlist_new(t_object *owner, t_symbol *kind, long texts)
{
    t_jlist *list = (t_jlist *)sysmem_newptrclear(sizeof(t_jlist));
    if (!list)
        return nullptr;
    list->owner = owner;
    list->kind = kind;
    list->texts = texts != 0;
    list->frame = 1;
    list->selectcolor = t_jrgba{0.05, 0.91, 0.91, 0.3};
    return list;
}

void jlist_free(t_jlist *list)
{
    if (!list)
        return;
    jlist_clear(list);
    if (list->dataview)
        object_free(list->dataview);
    sysmem_freeptr(list);
}

void jlist_clear(t_jlist *list)
{
    if (!list)
        return;
    kvo_critical region;
    if (list->dataview)
        jdataview_clear(list->dataview);
    if (list->items)
        drop_items(list, list->items, list->numrows, list->front);
    list->items = nullptr;
    list->numrows = 0;
    list->front = 0;
    list->capacity = 0;
    list->selrow = 0;
    list->currow = 0;
}

/* ----- state ----- */

long jlist_hasdata(t_jlist *list)
{
    kvo_critical region;
    return list && list->items;
}

/* The view and the kind are set when the list is made, before any other thread knows it. */
long jlist_hasdataview(t_jlist *list) { return list && list->dataview; }

t_atom_long jlist_numrows(t_jlist *list)
{
    kvo_critical region;
    return list ? list->numrows : 0;
}

t_atom_long jlist_currow(t_jlist *list)
{
    kvo_critical region;
    return list ? list->currow : 0;
}

long jlist_istext(t_jlist *list) { return list && list->texts; }

/* A picture stays the list's: a caller that uses it after the call holds the region over both. */
void *jlist_getdata(t_jlist *list, t_atom_long row)
{
    kvo_critical region;
    if (!list || !list->items || row < 1 || row > list->numrows)
        return nullptr;
    return list->items[row - 1];
}

void *jlist_bang(t_jlist *list)
{
    kvo_critical region;
    if (!list || !list->items || list->currow < 1 || list->currow > list->numrows)
        return nullptr;
    list->selrow = list->currow;
    return list->items[list->currow - 1];
}

/* ----- selection ----- */

void jlist_int(t_jlist *list, t_atom_long row)
{
    if (!list)
        return;
    {
        kvo_critical region;
        if (!list->items)
            return;
        row = clamp_row(list, row);
        t_atom_long old = list->currow;
        list->currow = row;
        list->selrow = row;
        if (old != row)
            redraw_row(list, old);
    }
    if (list->dataview)
        jdataview_selectcell(list->dataview, list->kind, rowref(row));
}

void jlist_set(t_jlist *list, t_atom_long row)
{
    if (!list)
        return;
    kvo_critical region;
    if (!list->items)
        return;
    row = clamp_row(list, row);
    if (row == list->currow)
        return;
    t_atom_long old = list->currow;
    list->selrow = 0;
    if (list->dataview)
        jdataview_selectcell(list->dataview, list->kind, nullptr);
    list->currow = row;
    redraw_row(list, old);
    redraw_row(list, row);
}

void jlist_next(t_jlist *list)
{
    if (jlist_hasdata(list))
        jlist_int(list, jlist_currow(list) + 1);
}

void jlist_previous(t_jlist *list)
{
    if (jlist_hasdata(list))
        jlist_int(list, jlist_currow(list) - 1);
}

void jlist_home(t_jlist *list)
{
    if (jlist_hasdata(list))
        jlist_int(list, 1);
}

void jlist_end(t_jlist *list)
{
    if (jlist_hasdata(list))
        jlist_int(list, jlist_numrows(list));
}

void jlist_selected(t_jlist *list, t_symbol *colname, t_rowref row)
{
    if (!list)
        return;
    kvo_critical region;
    t_atom_long old = list->currow;
    list->currow = (t_atom_long)(intptr_t)row;
    list->selrow = list->currow;
    if (old != list->currow)
        redraw_row(list, old);
}

/* ----- edits ----- */

namespace {

enum Edit { APPEND, INSERT, REPLACE };

/* The array keeps room at both ends, so an edit moves only the rows on its shorter side. Whatever the mix of
   edits, its slots stay within ROOM_LIMIT times the rows (and a few more): when one end runs out of room, the rows
   are centred again in place while the room left is at least half the rows, else moved into an array of half as
   many slots again as the rows; and a delete that leaves the array larger than the limit moves the rows into
   such an array too. Each move of all the rows comes after a number of edits in proportion to them, so an edit
   at either end costs a constant on average, and one in the middle the rows it moves. */
const t_atom_long ROOM_LIMIT = 4, ROOM_SPARE = 32;

t_atom_long room_for(t_atom_long n) { return n + n / 2 + 16; }

/* Moves the rows into a new array of `capacity` slots, in its middle; false when memory is short (the list then
   stays as it was). */
bool move_rows(t_jlist *list, t_atom_long capacity)
{
    const t_atom_long n = list->numrows;
    void **base = new_items(capacity);
    if (!base)
        return false;
    t_atom_long front = (capacity - n) / 2;
    if (list->items) {
        memcpy(base + front, list->items, (size_t)n * sizeof(void *));
        sysmem_freeptr(list->items - list->front);
    }
    list->items = base + front;
    list->front = front;
    list->capacity = capacity;
    return true;
}

/* Room at both ends again, for an edit that found none on its side. */
bool make_room(t_jlist *list)
{
    const t_atom_long n = list->numrows, room = list->capacity - n;
    if (!list->items || room < n / 2 + 8)
        return move_rows(list, room_for(n));
    t_atom_long front = room / 2;
    void **base = list->items - list->front;
    memmove(base + front, list->items, (size_t)n * sizeof(void *));
    list->items = base + front;
    list->front = front;
    return true;
}

/* Opens slot `target` (0..numrows) for a new item, moving the items on its shorter side: those before it into
   the room before the first, or those from it on into the room after the last. */
bool open_slot(t_jlist *list, t_atom_long target)
{
    const t_atom_long n = list->numrows;
    const bool forward = target < n - target;
    if ((!list->items || (forward ? list->front == 0 : list->front + n == list->capacity)) && !make_room(list))
        return false;
    if (forward) {
        list->items--;
        list->front--;
        memmove(list->items, list->items + 1, (size_t)target * sizeof(void *));
    } else {
        memmove(list->items + target + 1, list->items + target, (size_t)(n - target) * sizeof(void *));
    }
    return true;
}

/* Closes slot `slot` (0..numrows - 1), moving the items on its shorter side, and gives back room past the limit. */
void close_slot(t_jlist *list, t_atom_long slot)
{
    if (slot < list->numrows - slot - 1) {
        memmove(list->items + 1, list->items, (size_t)slot * sizeof(void *));
        list->items++;
        list->front++;
    } else {
        memmove(list->items + slot, list->items + slot + 1, (size_t)(list->numrows - slot - 1) * sizeof(void *));
    }
    list->numrows--;
    if (list->capacity > ROOM_LIMIT * list->numrows + ROOM_SPARE)
        move_rows(list, room_for(list->numrows));
}

/* The view's rows are the numbers 1..numrows, whichever slot an edit changed: a row more or less is the last one,
   added (jdataview_addrows) or taken away (jdataview_deleterows). */
void change_last_row(t_jlist *list, void (*change)(t_object *, long, t_rowref *))
{
    if (!list->dataview)
        return;
    t_rowref id = rowref(list->numrows);
    change(list->dataview, 1, &id);
}

/* Puts the item into slot row - 1: into a new row there, or in place of the row for a replace. The owners pass
   the patch's number unchecked: a row outside the list is refused with a console text naming the edit, never
   written. The list takes over the item, also one it refuses. */
long place(t_jlist *list, Edit edit, t_atom_long row, void *item)
{
    if (!list)
        return -1;
    static const char *const names[] = {"append", "insert", "replace"};
    const bool replace = edit == REPLACE;
    t_atom_long placed;
    {
        kvo_critical region;
        if (!list->items) {
            list->numrows = 0;
            list->target = 0;
            list->replace = 0;
        }
        if (edit == APPEND)
            row = list->numrows + 1;
        t_atom_long last = replace ? list->numrows : list->numrows + 1;
        if (row < 1 || row > last) {
            object_error(list->owner, "%s: no row %ld", names[edit], (long)row);
            destroy_item(list, item);
            return -1;
        }
        list->target = row - 1;
        list->replace = replace;
        if (!replace) {
            if (!open_slot(list, list->target)) {
                destroy_item(list, item);
                return -1;
            }
            list->numrows++;
            change_last_row(list, jdataview_addrows);
        } else {
            /* Selecting the replaced row below then always counts as a change. */
            list->currow = 0;
            destroy_item(list, list->items[list->target]);
        }
        list->items[list->target] = item;
        placed = row;
    }
    jlist_int(list, placed);
    return 0;
}

} // namespace

long jlist_append(t_jlist *list, void *item) { return place(list, APPEND, 0, item); }

long jlist_insert(t_jlist *list, t_atom_long row, void *item) { return place(list, INSERT, row, item); }

long jlist_replace(t_jlist *list, t_atom_long row, void *item) { return place(list, REPLACE, row, item); }

void jlist_setdelete(t_jlist *list, t_atom_long slot)
{
    if (!list)
        return;
    kvo_critical region;
    list->delrow = slot;
}

long jlist_delete(t_jlist *list)
{
    if (!list)
        return 1;
    t_atom_long slot;
    {
        /* The swap happens under the region a paint reads the items in. */
        kvo_critical region;
        if (list->numrows < 2)
            return 1;
        slot = list->delrow;
        if (slot < 0 || slot >= list->numrows) {
            object_error(list->owner, "delete: no row %ld", (long)(slot + 1));
            return -1;
        }
        destroy_item(list, list->items[slot]);
        change_last_row(list, jdataview_deleterows);
        close_slot(list, slot);
    }
    jlist_int(list, slot + 1);
    return 0;
}
