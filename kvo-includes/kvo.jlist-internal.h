/* jlist: what the module's sources share: the item array's helpers. */
#ifndef KVO_JLIST_INTERNAL_H
#define KVO_JLIST_INTERNAL_H

#include <stdint.h>

#include "kvo.jlist.h"

namespace kvo_jlist {

/* The view's id of a row: the row number itself. */
inline t_rowref rowref(t_atom_long row) { return (t_rowref)(intptr_t)row; }
/* A picture leaves the list destroyed; texts are host symbols and stay. */
void destroy_item(t_jlist *list, void *item);
/* A new item array of n slots (a valid block also for 0). */
void **new_items(t_atom_long n);
/* Frees an item array (`front` free slots before items) and its first `made` pictures. */
void drop_items(t_jlist *list, void **items, t_atom_long made, t_atom_long front);
/* Gives the view rows 1..n; the caller holds the critical region. */
void show_rows(t_jlist *list, t_atom_long n);

} // namespace kvo_jlist

#endif
