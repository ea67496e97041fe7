// The patcher record, for the host areas that build on it. The box layer keeps its own per-patcher and
// per-box records (views, rectangles, layers) behind the `views` hooks.
#ifndef KVO_PATCHER_INTERNAL_H
#define KVO_PATCHER_INTERNAL_H

#include <atomic>
#include <mutex>
#include <vector>

#include "kvo/patcher.h"
#include "object/lifetime.h"
#include "object/ordered.h"

struct PatcherBox {
    t_object *obj;
    t_symbol *cls;            // as the box was typed (a class name or an alias)
    std::vector<t_atom> args; // as typed, without the dictionary atom
    t_dictionary *dict;       // the dictionary the box was made with; owned
    t_symbol *name;           // scripting name, or the empty symbol
    bool converted;           // its numbers went through "stdargs", so they live on in the dictionary only
    void *views;              // the box layer's record for this box
};

struct PatcherBoxKey {
    const void *operator()(const PatcherBox &b) const { return b.obj; }
};

// The boxes of a patcher in the order they were made, each found by its object.
typedef kvo_host::Ordered<PatcherBox, PatcherBoxKey> PatcherBoxes;

// The dictionary of a box whose free has begun: the box's free function may still read it.
struct SpentBox {
    t_object *obj;
    t_dictionary *dict;
};

// `boxes` and `spent` change on the thread that makes a box and on the one that frees it: they are read and
// changed only under kvo_patch::boxes_lock.
struct _patcher {
    t_object ob;
    PatcherBoxes *boxes;            // in the order they were made
    std::vector<SpentBox> *spent;   // dictionaries of freed boxes, released once the box's free has returned
    std::atomic<char> dirty; // boxes mark the patch changed from the scheduler thread too
    short path;         // folder of the patch file, 0 before it was saved or loaded
    t_symbol *filename; // name of the patch file
    void *views;        // the box layer's record for this patcher
};

#pragma GCC visibility push(hidden)
namespace kvo_patch {

bool is_patcher(void *p);
// A patcher held for a call that reads its record (kvo_host::Held): its free on another thread, which deletes the
// record and its lists, waits until the call ends.
struct HeldPatcher {
    kvo_host::Held held;
    const bool live;
    explicit HeldPatcher(void *p) : held(p), live(held && is_patcher(p)) {}
    explicit operator bool() const { return live; }
};
// The class "jpatcher" in "nobox", made on first use; the box layer gives it its window behaviour.
t_class *patcher_getclass();
// Held only around the lists themselves, never while an object is called; taken under the critical region and the
// box layer's lock (a box's paint asks which patcher it sits in), and only the symbol table lock is taken under it.
std::mutex &boxes_lock();
// Asked under boxes_lock, with the patcher held (HeldPatcher).
PatcherBox *find_box(t_patcher *p, void *obj);
// Whether the patcher holds the box now.
bool holds_box(t_patcher *p, void *obj);
// The dictionary a box's state is saved in: "jsave" first, then the attributes marked "save".
t_dictionary *box_saved_dictionary(t_object *obj);

} // namespace kvo_patch
#pragma GCC visibility pop

#endif
