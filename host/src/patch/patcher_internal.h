// The patcher record, for the host areas that build on it. The box layer keeps its own per-patcher and
// per-box records (views, rectangles, layers) behind the `views` hooks.
#ifndef KVO_PATCHER_INTERNAL_H
#define KVO_PATCHER_INTERNAL_H

#include <atomic>
#include <vector>

#include "kvo/patcher.h"

struct PatcherBox {
    t_object *obj;
    t_symbol *cls;            // as the box was typed (a class name or an alias)
    std::vector<t_atom> args; // as typed, without the dictionary atom
    t_dictionary *dict;       // the dictionary the box was made with; owned
    t_symbol *name;           // scripting name, or the empty symbol
    bool converted;           // its numbers went through "stdargs", so they live on in the dictionary only
    void *views;              // the box layer's record for this box
};

struct _patcher {
    t_object ob;
    std::vector<PatcherBox> *boxes;     // in the order they were made
    std::vector<t_dictionary *> *spent; // dictionaries of freed boxes, released once the box is surely gone
    std::atomic<char> dirty; // boxes mark the patch changed from the scheduler thread too
    short path;         // folder of the patch file, 0 before it was saved or loaded
    t_symbol *filename; // name of the patch file
    void *views;        // the box layer's record for this patcher
};

namespace kvo_patch {

bool is_patcher(void *p);
// The class "jpatcher" in "nobox", made on first use; the box layer gives it its window behaviour.
t_class *patcher_getclass();
PatcherBox *find_box(t_patcher *p, void *obj);
// The dictionary a box's state is saved in: "jsave" first, then the attributes marked "save".
t_dictionary *box_saved_dictionary(t_object *obj);

} // namespace kvo_patch

#endif
