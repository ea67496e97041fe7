// The text editor stand-in "jed" and the alert text. The editor keeps the text, its file and its window
// attributes; the runner and the tests play the user, who edits, saves and closes it.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "kvo/files.h"
#include "kvo/ui.h"
#include "object/lifetime.h"

namespace {

struct t_jed {
    t_object ob;
    t_object *owner;      // receives "edsave" and "edclose"
    // The text, its encoding, the file and the modified flag are set by the owner on its thread (a document may
    // open its editor on the scheduler thread) while the user reads and edits them on the main thread: every read
    // and write of them takes this lock, and the text and file leave it only as copies.
    std::mutex *lock;
    std::string *text;
    t_symbol *encoding;
    std::string *filename;
    short path;
    char visible;
    t_symbol *title;
    char modified;        // the user changed the text since it was last set or saved
};

t_class *jed_class;

struct Editors {
    std::mutex lock;
    std::vector<t_jed *> open; // in order of making
};

Editors &editors()
{
    static Editors *e = new Editors;
    return *e;
}

// Asked of an editor the caller holds (kvo_host::Held): its owner may free it on another thread. An editor is
// listed only once its record is made, under the list's lock, so a caller that finds it listed reads a whole
// record, even where a freed editor's address was taken by one another thread is making now.
t_jed *as_jed(void *x)
{
    std::lock_guard<std::mutex> g(editors().lock);
    for (t_jed *e : editors().open)
        if (e == x)
            return e;
    return nullptr;
}

void *jed_new(t_symbol *s, long ac, t_atom *av)
{
    t_jed *x = (t_jed *)object_alloc(jed_class);
    if (!x)
        return nullptr;
    x->owner = ac > 0 && av[0].a_type == A_OBJ ? (t_object *)av[0].a_w.w_obj : nullptr;
    x->lock = new std::mutex;
    x->text = new std::string;
    x->encoding = gensym("utf-8");
    x->filename = new std::string;
    x->path = 0;
    x->visible = 1;
    x->title = gensym("");
    x->modified = 0;
    std::lock_guard<std::mutex> g(editors().lock);
    editors().open.push_back(x);
    return x;
}

void jed_free(t_jed *x)
{
    {
        std::lock_guard<std::mutex> g(editors().lock);
        auto &v = editors().open;
        for (size_t i = 0; i < v.size(); i++)
            if (v[i] == x) {
                v.erase(v.begin() + (long)i);
                break;
            }
    }
    delete x->text;
    delete x->filename;
    delete x->lock;
}

void jed_filename_set(t_jed *x, const char *name, short path)
{
    std::lock_guard<std::mutex> g(*x->lock);
    x->filename->assign(name ? name : "");
    x->path = path;
}

void jed_settext(t_jed *x, const char *text, t_symbol *encoding)
{
    std::lock_guard<std::mutex> g(*x->lock);
    x->text->assign(text ? text : "");
    x->encoding = encoding && *encoding->s_name ? encoding : gensym("utf-8");
    x->modified = 0;
}

// What a save writes, copied under the editor's lock.
struct Saved {
    std::string text, filename;
    short path;
};

Saved jed_saved(t_jed *x)
{
    std::lock_guard<std::mutex> g(*x->lock);
    return Saved{*x->text, *x->filename, x->path};
}

// The editor writes its file itself when the owner leaves the save to it.
bool jed_write(const Saved &s)
{
    if (s.filename.empty())
        return false;
    t_filehandle fh = nullptr;
    if (path_createsysfile(s.filename.c_str(), s.path, fourcc_fromtext("TEXT"), &fh))
        return false;
    t_ptr_size n = s.text.size();
    t_max_err err = sysfile_write(fh, &n, s.text.data());
    t_max_err cerr = sysfile_close(fh);
    return !err && !cerr && n == s.text.size();
}

void jed_saved_now(t_jed *x)
{
    std::lock_guard<std::mutex> g(*x->lock);
    x->modified = 0;
}

void jed_register()
{
    jed_class = class_new("jed", (method)jed_new, (method)jed_free, sizeof(t_jed), nullptr, A_GIMME, 0);
    class_addmethod(jed_class, (method)jed_filename_set, "filename", A_CANT, 0);
    class_addmethod(jed_class, (method)jed_settext, "settext", A_CANT, 0);
    class_addattr(jed_class, attr_offset_new("visible", gensym("char"), 0, nullptr, nullptr,
                                             (long)offsetof(t_jed, visible)));
    class_addattr(jed_class, attr_offset_new("title", gensym("sym"), 0, nullptr, nullptr,
                                             (long)offsetof(t_jed, title)));
    class_register(gensym("nobox"), jed_class);
}

// The editor class exists as soon as the host library is loaded, before any object can ask for it.
const bool jed_registered = (jed_register(), true);

} // namespace

void ouchstring(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char buf[4096];
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line = std::string("alert: ") + buf;
    host_transcript_write(line.c_str());
}

void *jed_find(void *owner)
{
    std::lock_guard<std::mutex> g(editors().lock);
    auto &v = editors().open;
    for (size_t i = v.size(); i-- > 0;)
        if (v[i]->owner == owner)
            return v[i];
    return nullptr;
}

// The readers hold the editor, which its owner may free on another thread, and hand out the text and the file
// name as copies: kept per calling thread until the same call's next one, they outlive the editor.
const char *jed_text(void *jed)
{
    thread_local std::string copy;
    kvo_host::Held held(jed);
    t_jed *x = held ? as_jed(jed) : nullptr;
    if (!x)
        return nullptr;
    std::lock_guard<std::mutex> g(*x->lock);
    copy = *x->text;
    return copy.c_str();
}

t_symbol *jed_encoding(void *jed)
{
    kvo_host::Held held(jed);
    t_jed *x = held ? as_jed(jed) : nullptr;
    if (!x)
        return nullptr;
    std::lock_guard<std::mutex> g(*x->lock);
    return x->encoding;
}

const char *jed_filename(void *jed, short *path)
{
    thread_local std::string copy;
    kvo_host::Held held(jed);
    t_jed *x = held ? as_jed(jed) : nullptr;
    if (!x)
        return nullptr;
    std::lock_guard<std::mutex> g(*x->lock);
    if (path)
        *path = x->path;
    copy = *x->filename;
    return copy.c_str();
}

long jed_modified(void *jed)
{
    kvo_host::Held held(jed);
    t_jed *x = held ? as_jed(jed) : nullptr;
    if (!x)
        return 0;
    std::lock_guard<std::mutex> g(*x->lock);
    return x->modified;
}

// The user's edits, saves and closes hold the editor, and a save or close its owner too, for the call: either may
// be freed on another thread meanwhile (the owner frees its editor).
void jed_user_edit(void *jed, const char *text)
{
    kvo_host::Held held(jed);
    t_jed *x = held ? as_jed(jed) : nullptr;
    if (!x)
        return;
    std::lock_guard<std::mutex> g(*x->lock);
    x->text->assign(text ? text : "");
    x->modified = 1;
}

long jed_user_save(void *jed)
{
    kvo_host::Held held(jed);
    t_jed *x = held ? as_jed(jed) : nullptr;
    if (!x)
        return JED_NOT_SAVED;
    long answer = JED_SAVE_SELF;
    kvo_host::Held owner(x->owner);
    if (owner && zgetfn(x->owner, gensym("edsave"))) {
        // The owner gets the text for the call only; it copies what it keeps. It is called with no lock taken:
        // its "edsave" may set the text again.
        const Saved saved = jed_saved(x);
        long size = (long)saved.text.size();
        t_handle h = sysmem_newhandle(size);
        if (!h)
            return JED_NOT_SAVED;
        memcpy(*h, saved.text.data(), (size_t)size);
        answer = (long)(intptr_t)object_method(x->owner, gensym("edsave"), h, size, saved.filename.c_str(),
                                               saved.path);
        sysmem_freehandle(h);
        if (!as_jed(jed))
            return answer == JED_SAVE_HANDLED ? JED_SAVED_BY_OWNER : JED_NOT_SAVED;
    }
    if (answer == JED_SAVE_HANDLED) {
        jed_saved_now(x);
        return JED_SAVED_BY_OWNER;
    }
    if (answer == JED_SAVE_SELF && jed_write(jed_saved(x))) {
        jed_saved_now(x);
        return JED_WRITTEN;
    }
    return JED_NOT_SAVED;
}

void jed_user_close(void *jed)
{
    kvo_host::Held held(jed);
    t_jed *x = held ? as_jed(jed) : nullptr;
    if (!x)
        return;
    if (kvo_host::Held owner(x->owner); owner && zgetfn(x->owner, gensym("edclose")))
        object_method(x->owner, gensym("edclose"));
    if (as_jed(jed))
        object_free(x);
}
