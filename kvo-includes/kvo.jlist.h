/* jlist: the list widget of the list boxes. It keeps an ordered array of items, pictures (image surfaces) or
   texts (symbols), shows them one per row in a one-column host table view inside the owner's box, paints every
   cell itself, keeps a current row counted from 1, edits the array, fills it from a resource file and writes
   it into a new one. It sends nothing: the owners send the items out. */
#ifndef KVO_JLIST_H
#define KVO_JLIST_H

#include "kvo/box.h"
#include "kvo/dataview.h"
#include "kvo/ext.h"
#include "kvo.jxmlfile.h"

typedef struct _jlist {
    t_object *owner;      /* console texts, the box font and the box width */
    t_object *dataview;   /* the table view, or 0 before jlist_initdataview */
    void **items;         /* numrows items (row r at r - 1), or 0 while the list holds no array */
    t_atom_long front;    /* free slots of the array before items[0] */
    t_atom_long capacity; /* slots the array has room for, from its start (front slots before items): an edit
                             moves the rows on its shorter side, and the room stays within a few times the rows
                             whatever the edits (kvo.jlist.cpp), so a row costs the same however many there are
                             and wherever it goes */
    t_atom_long selrow;   /* the row last selected or banged; 0 none */
    t_atom_long currow;   /* the current row, from 1; 0 none */
    t_atom_long numrows;
    t_atom_long target;   /* slot (from 0) of the edit being made */
    t_atom_long delrow;   /* slot (from 0) the next delete removes */
    short frame;          /* border of the table view */
    t_jrgba selectcolor;  /* painted over the current row */
    t_symbol *kind;       /* the owner's class name: the column's name and a written file's default name */
    char replace;         /* the edit being made replaces a row */
    char texts;           /* the items are texts (symbols), else pictures (image surfaces) */
} t_jlist;

KVO_C_BEGIN

/* Longest file name the list boxes take, terminating zero included: the host's path buffer. */
#define JLIST_NAME_SIZE 2048

/* ----- life ----- */
/* A list of texts (texts non-zero) or of pictures, for the owner box of class `kind`. */
t_jlist *jlist_new(t_object *owner, t_symbol *kind, long texts);
/* Builds the table view inside the owner's box, with rows of trunc(size * 1.2) pixels. */
void jlist_initdataview(t_object *owner, t_jlist *list, double size);
void jlist_free(t_jlist *list);
/* Empties the list: pictures destroyed, array freed, no row current. */
void jlist_clear(t_jlist *list);

/* ----- state ----- */
long jlist_hasdata(t_jlist *list);
long jlist_hasdataview(t_jlist *list);
t_atom_long jlist_numrows(t_jlist *list);
t_atom_long jlist_currow(t_jlist *list);
/* The item of a row (1..numrows), or 0. */
void *jlist_getdata(t_jlist *list, t_atom_long row);
/* The current item (and selrow becomes the current row), or 0 without a valid current row. */
void *jlist_bang(t_jlist *list);
/* Whether the list holds texts. */
long jlist_istext(t_jlist *list);

/* ----- selection: rows are clamped into 1..numrows; nothing happens while the list holds no array ----- */
/* Makes the row current and selects it in the view, which reports back through the owner's "selected". */
void jlist_int(t_jlist *list, t_atom_long row);
/* Makes the row current without a selection in the view: the owner sends nothing. */
void jlist_set(t_jlist *list, t_atom_long row);
void jlist_next(t_jlist *list);
void jlist_previous(t_jlist *list);
void jlist_home(t_jlist *list);
void jlist_end(t_jlist *list);
/* The view's report that a row was selected. */
void jlist_selected(t_jlist *list, t_symbol *colname, t_rowref row);

/* ----- edits ----- */
/* Adds an item after the last row, inserts it at a row (1..numrows + 1) or replaces a row (1..numrows). The list
   takes over the item: one it refuses (a row out of range, a replace on an empty list) is destroyed, with a
   console error for the range. The edited row is selected. Answers 0, or -1 when refused. */
long jlist_append(t_jlist *list, void *item);
long jlist_insert(t_jlist *list, t_atom_long row, void *item);
long jlist_replace(t_jlist *list, t_atom_long row, void *item);
/* The slot (row - 1) the next jlist_delete removes. */
void jlist_setdelete(t_jlist *list, t_atom_long slot);
/* Removes the row; answers 1 without a change when the list has fewer than two rows (the owner clears it
   then), -1 after a console error when the slot is out of range, 0 once removed. */
long jlist_delete(t_jlist *list);

/* ----- resource files ----- */
/* Whether a file name fits JLIST_NAME_SIZE: the one limit of "read", loading, writing and picture files. */
long jlist_namefits(const char *name);
/* Fills the list from the resource file found on the search path: every element of the type named by the
   record's second xmlpath symbol, numbered from 0, becomes a row, and row 1 is selected. Answers 1, or 0 after a
   console error (the list is then empty). */
long jlist_load_from_xml(t_jlist *list, t_jxmlfile *xml, t_symbol *name);
/* Writes the items into a new resource file, named by a symbol first argument or chosen in a save dialog. */
void jlist_write(t_jlist *list, t_symbol *msg, long ac, t_atom *av);

/* ----- the table view ----- */
void jlist_custompaintcell(t_jlist *list, t_object *patcherview, t_symbol *colname, t_rowref row, double width,
                           double height, long highlight);
void jlist_setfontname(t_jlist *list, t_symbol *name);
void jlist_setfontsize(t_jlist *list, double size);
void jlist_setcellv(t_jlist *list, double height);
void jlist_newpatcherview(t_jlist *list, t_object *patcherview);
void jlist_freepatcherview(t_jlist *list, t_object *patcherview);

/* ----- attribute accessors ----- */
t_max_err jlist_getframe(t_jlist *list, void *attr, long *ac, t_atom **av);
t_max_err jlist_frame(t_jlist *list, void *attr, long ac, t_atom *av);
t_max_err jlist_getselectcolor(t_jlist *list, void *attr, long *ac, t_atom **av);
t_max_err jlist_selectcolor(t_jlist *list, void *attr, long ac, t_atom *av);

/* ----- what the three list boxes share ----- */

/* The head of every list box's record: the box, its list and its resource-file record. */
typedef struct _jlist_box {
    t_jbox j_box;
    t_jlist *list;
    t_jxmlfile *xml;
} t_jlist_box;

/* The head of the records of the list boxes that edit and save their items. */
typedef struct _jlist_editbox {
    t_jbox j_box;
    t_jlist *list;
    t_jxmlfile *xml;
    t_qelem *read_qelem;    /* runs jlist_editbox_doread */
    t_qelem *delete_qelem;  /* runs jlist_editbox_dodelete */
    t_outlet *item_outlet;  /* the item of a row */
    t_outlet *count_outlet;
    t_outlet *row_outlet;
    t_symbol *filename;     /* the resource file of "read"; 0 none */
    char embed;             /* the items are saved with the patch, and every edit marks the patcher changed */
} t_jlist_editbox;

/* Older box arguments x y w h c v (six or more numbers): "patching_rect", "cellh" max(c, w - 15), "cellv". */
t_max_err jlist_stdargs(t_dictionary *d, t_symbol *s, long ac, t_atom *av);
/* An owner's deferred "append", "insert" or "replace" (av[1] holds the row of the last two); any other message
   destroys the item. Answers as the edit does. */
long jlist_edit(t_jlist *list, t_symbol *msg, void *item, long ac, t_atom *av);
/* Marks the box's patcher changed. */
void jlist_box_setdirty(t_jlist_box *x);
/* Registers the host-called methods the table view and the patcher call ("stdargs", "custompaintcell",
   "newpatcherview", "freepatcherview") and the messages every list box answers alike: "int" (the row becomes
   current and selected), "next", "previous", "home", "end" and "erase" (a redraw). */
void jlist_box_addmethods(t_class *c);
/* Registers the messages the editing list boxes answer alike: "delete" (of a row, later), "read" (of a resource
   file, later), "write" (a resource file, deferred), "length" and "clear". */
void jlist_editbox_addmethods(t_class *c);
/* The start of an editing list box's life, up to its outlets: its resource-file record, "#X" bound to the box
   for the messages the patch saved for it (kvo.boxbind), the two queue elements, an empty list of `kind` (of
   texts or pictures), the box from its arguments, then the item outlet, the count outlet and the row outlet. */
void jlist_editbox_new(t_jlist_editbox *x, t_symbol *kind, long texts, long ac, t_atom *av);
/* Frees what jlist_editbox_new made. */
void jlist_editbox_free(t_jlist_editbox *x);
/* The tasks of the two queue elements. */
void jlist_editbox_doread(t_jlist_editbox *x);
void jlist_editbox_dodelete(t_jlist_editbox *x);
/* Marks the patcher changed while "embed" is on. */
void jlist_editbox_edited(t_jlist_editbox *x);

/* Registers the attributes, in this order: "cellh" and "cellv" (longs at the given offsets, "cellv" with its
   default), "frame", "embed" (a char at embed_offset; left out when it is negative), "selectcolor", "root" and
   "xmlpath" (with their defaults). */
void jlist_box_addattrs(t_class *c, long cellh_offset, long cellv_offset, const char *cellv_default,
                        long embed_offset, const char *root, const char *xmlpath);

KVO_C_END

#endif
