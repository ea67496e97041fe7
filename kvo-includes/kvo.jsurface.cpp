/* jsurface: pictures from resource files, pictures saved in patches as message lists and rebuilt from
   them, and pictures printed with a caption through a spool file. */
#include "kvo.jsurface.h"

#include <string>
#include <vector>

#include "kvo/box.h"
#include "kvo.pathname.h"

namespace {

t_symbol *ps_surface() { return gensym("surface"); }
t_symbol *ps_part() { return gensym("part"); }
t_symbol *ps_surfacedone() { return gensym("surfacedone"); }
t_symbol *ps_comma() { return gensym(","); }

const char *const NOT_AN_INTEGER = "\"part\" with a value that is not an integer";

void push_sym(std::vector<t_atom> &v, t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    v.push_back(a);
}

/* A host string saved among the atoms stands for the symbol of its text. */
t_atom as_symbol_if_string(const t_atom &a)
{
    t_atom b = a;
    if (a.a_type == A_OBJ && object_isvalid(a.a_w.w_obj) && object_classname(a.a_w.w_obj) == gensym("string"))
        atom_setsym(&b, gensym(string_getptr((t_string *)a.a_w.w_obj)));
    return b;
}

/* Turns the host strings among a saved list's atoms into the symbols of their text, and answers what is wrong
   with the list, or "" when every picture in it is whole: "surface", "part" messages of longs, "surfacedone",
   one picture after another. One pass, as the list may hold millions of atoms. */
std::string settle_list(long ac, t_atom *av)
{
    t_symbol *const comma = ps_comma(), *const surface = ps_surface(), *const part = ps_part(),
                    *const surfacedone = ps_surfacedone();
    bool open = false;
    long i = 0;
    while (i < ac) {
        long end = i;
        for (; end < ac; end++) {
            if (av[end].a_type == A_OBJ)
                av[end] = as_symbol_if_string(av[end]);
            if (av[end].a_type == A_SYM && av[end].a_w.w_sym == comma)
                break;
        }
        if (end > i) {
            t_symbol *sel = av[i].a_type == A_SYM ? av[i].a_w.w_sym : nullptr;
            if (sel == surface) {
                if (open)
                    return "\"surfacedone\" missing";
                open = true;
            } else if (sel == part) {
                if (!open)
                    return "\"part\" outside a picture";
                for (long k = i + 1; k < end; k++)
                    if (av[k].a_type != A_LONG)
                        return NOT_AN_INTEGER;
            } else if (sel == surfacedone) {
                if (!open)
                    return "\"surfacedone\" without \"surface\"";
                open = false;
            } else {
                return sel ? std::string("unknown message \"") + sel->s_name + "\"" : "a message without a name";
            }
        }
        i = end + 1;
    }
    return open ? "\"surfacedone\" missing" : "";
}

/* Room for `more` bytes past those received; false when memory is short. */
bool recorder_reserve(t_jsurface_recorder *r, long more)
{
    long have = r->data ? sysmem_ptrsize(r->data) : 0;
    if (more <= have - r->count)
        return true;
    long want = have < 4096 ? 4096 : have;
    while (want - r->count < more)
        want *= 2;
    t_ptr grown = r->data ? sysmem_resizeptr(r->data, want) : sysmem_newptr(want);
    if (!grown)
        return false;
    r->data = grown;
    return true;
}

/* The file's path as the host names it in its own texts; empty when the host can't form it. */
std::string posix_of(const char *name, short path)
{
    char host[MAX_PATH_CHARS], posix[MAX_PATH_CHARS];
    if (!name || !*name || path_topathname(path, name, host) ||
        path_nameconform(host, posix, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE))
        return "";
    return posix;
}

/* Picture `number` of the resource file the record has loaded: 0 with the cause when it is missing, holds text,
   holds no bytes, or its data is no picture. */
t_jsurface *resource_picture(t_jxmlfile *xml, long number, char verbose, long *cause)
{
    *cause = JSURFACE_NO_RESOURCE;
    t_symbol *type = jxmlfile_resourcetype(xml);
    t_atom where[6];
    jxmlfile_resource_path(xml, type, number, where);
    t_atom out;
    atom_setlong(&out, 0);
    short count = 1;
    if (jxmlfile_get(xml, 6, where, gensym("kvo.jsurface"), &count, &out, verbose))
        return nullptr;
    /* An element holding text answers a symbol or a number: only a memory block is picture data. */
    if (out.a_type != A_OBJ || !sysmem_isblock(out.a_w.w_obj))
        return nullptr;
    return kvo_jsurface_from_resource(xml, number, out.a_w.w_obj, cause);
}

/* How the host's texts name the pictures a patch is replaying to a box, on the main thread, from the first of
   the replay's deferred messages to the last: the box's class, its scripting name if it has one, and the patch
   file it is in. Empty otherwise:
   pictures received then are "the picture received". */
std::string replay_name;

void replay_begins(t_object *box, t_symbol *, long, t_atom *)
{
    t_object *patcher = nullptr;
    t_symbol *file = object_obex_lookup(box, gensym("#P"), &patcher) ? symbol_empty() : jpatcher_get_filename(patcher);
    replay_name = std::string("the picture of ") + object_classname(box)->s_name;
    /* boxes of one class in a patch are told apart by their scripting names, where they have them */
    if (t_symbol *name = jbox_get_varname(box); *name->s_name)
        replay_name += std::string(" \"") + name->s_name + "\"";
    if (*file->s_name)
        replay_name += std::string(" in ") + file->s_name;
}

void replay_ends(void *, t_symbol *, long, t_atom *) { replay_name.clear(); }

void recorder_release(t_jsurface_recorder *r)
{
    sysmem_freeptr(r->data);
    r->data = nullptr;
    r->count = 0;
    r->damaged = 0;
}

} // namespace

/* ----- reading pictures ----- */

t_jsurface *kvo_jsurface_read(t_jxmlfile *xml, short path, const char *name, long number, long ways, char verbose,
                              long *cause)
{
    const std::string file = posix_of(name, path);
    long why = JSURFACE_NO_RESOURCE;
    if (ways & JSURFACE_IMAGEFILE) {
        t_jsurface *s = file.empty() ? nullptr : jgraphics_image_surface_create_referenced(name, path);
        if (s) {
            *cause = HOST_PICTURE_READ;
            return s;
        }
        why = file.empty() ? (long)HOST_PICTURE_UNREADABLE : host_picture_cause();
    }
    /* Bytes that are no picture may be a resource file; a picture that failed, or a file that can't be read, is
       no resource file either. */
    if ((ways & JSURFACE_RESOURCEFILE) && xml && (why == JSURFACE_NO_RESOURCE || why == HOST_PICTURE_NOT_PICTURE) &&
        jxmlfile_load(xml, name, path))
        return resource_picture(xml, number, verbose, cause);
    /* The host tells these only now: until the file was tried as a resource file they were no failure. */
    if (why == HOST_PICTURE_NOT_PICTURE || why == HOST_PICTURE_UNREADABLE)
        host_picture_post(why, file.empty() ? name : file.c_str());
    *cause = why;
    return nullptr;
}

t_jsurface *kvo_jsurface_from_data(const void *data, unsigned long size, const char *name, long *cause)
{
    t_jsurface *s = host_picture_decode(data, size, name);
    *cause = s ? (long)HOST_PICTURE_READ : host_picture_cause();
    /* The host posts its own text for a picture it began to read; bytes of another kind are told here. */
    if (*cause == HOST_PICTURE_NOT_PICTURE)
        host_picture_post(*cause, name);
    return s;
}

t_jsurface *kvo_jsurface_from_resource(t_jxmlfile *xml, long number, void *block, long *cause)
{
    std::string which = std::string(jxmlfile_resourcetype(xml)->s_name) + " " + std::to_string(number);
    if (t_symbol *file = jxmlfile_readpath(xml))
        which += std::string(" of ") + file->s_name;
    long why = HOST_PICTURE_EMPTY;
    t_jsurface *s = nullptr;
    /* An element without data is how a list writes a row whose picture was refused: it reads back as an empty
       row, and says so. */
    if (sysmem_ptrsize(block))
        s = kvo_jsurface_from_data(block, (unsigned long)sysmem_ptrsize(block), which.c_str(), &why);
    else
        host_picture_post(why, which.c_str());
    sysmem_freeptr(block);
    if (cause)
        *cause = why;
    return s;
}

/* ----- resource files ----- */

t_jsurface *kvo_jsurface_load_from_xml_file(t_object *x, t_jxmlfile *xml, short path, const char *filename,
                                            long flag, long number, char verbose)
{
    if (!xml || !filename || !jxmlfile_load(xml, filename, path))
        return nullptr;
    long cause;
    return resource_picture(xml, number, verbose, &cause);
}

/* ----- the picture message list ----- */

void kvo_binbuf_append_surface(t_binbuf *b, t_jsurface *s)
{
    if (!b)
        return;
    void *png = nullptr;
    long size = 0;
    if (!s || jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &png, &size) || !png)
        size = 0;
    const unsigned char *bytes = (const unsigned char *)png;
    std::vector<t_atom> atoms;
    atoms.reserve((size_t)size + 2 * ((size_t)size / JSURFACE_PART_BYTES + 1) + 3);
    push_sym(atoms, ps_surface());
    for (long i = 0; i < size; i++) {
        if (i % JSURFACE_PART_BYTES == 0) {
            push_sym(atoms, ps_comma());
            push_sym(atoms, ps_part());
        }
        t_atom a;
        atom_setlong(&a, (signed char)bytes[i]);
        atoms.push_back(a);
    }
    push_sym(atoms, ps_comma());
    push_sym(atoms, ps_surfacedone());
    binbuf_append(b, nullptr, (long)atoms.size(), atoms.data());
    sysmem_freeptr(png);
}

long kvo_jsurface_replay(t_object *x, t_dictionary *d, t_symbol *key)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, key, &ac, &av) || ac <= 0 || !av)
        return 0;
    t_binbuf *b = binbuf_new();
    if (!b)
        return -1;
    binbuf_set(b, nullptr, ac, av);
    binbuf_getatoms(b, &ac, &av);
    /* Checked and settled in the binbuf: the dictionary's atoms stay as they were saved. */
    std::string damage = settle_list(ac, av);
    if (!damage.empty()) {
        /* Half a picture would be worse than none: a damaged list is not replayed at all. */
        object_free(b);
        object_error(x, "picture data damaged: %s", damage.c_str());
        return -1;
    }
    /* The binbuf now holds the only list the box needs: it saves its pictures from what it shows, so the
       dictionary gives up its copy rather than keep the list twice while it is replayed and for the box's life. */
    dictionary_deleteentry(d, key);
    /* The box defers its work on the messages: the pictures are named as the box's around that work, once the
       patch it is in has its file. A box freed meanwhile takes its work and the naming with it, never the end. */
    defer_low(x, (method)replay_begins, nullptr, 0, nullptr);
    binbuf_eval(b, 0, nullptr, x);
    defer_low(nullptr, (method)replay_ends, nullptr, 0, nullptr);
    object_free(b);
    return 0;
}

long kvo_jsurface_record_finish(t_jsurface_recorder *r, t_jsurface **picture, long *cause)
{
    *picture = nullptr;
    *cause = HOST_PICTURE_READ;
    if (!r || !r->recording)
        return 0;
    const char *name = replay_name.empty() ? nullptr : replay_name.c_str();
    if (!r->damaged && r->count > 0) {
        *picture = kvo_jsurface_from_data(r->data, (unsigned long)r->count, name, cause);
    } else if (!r->damaged && name) {
        /* A patch sending a picture of no bytes sends nothing to show; one that a patch file holds is an empty
           row of a list, or damage, and is told. */
        *cause = HOST_PICTURE_EMPTY;
        host_picture_post(*cause, name);
    }
    recorder_release(r);
    r->recording = 0;
    return 1;
}

void kvo_jsurface_record_start(t_jsurface_recorder *r)
{
    if (!r)
        return;
    recorder_release(r);
    r->recording = 1;
}

void kvo_jsurface_record_part(t_jsurface_recorder *r, t_object *owner, long ac, t_atom *av)
{
    if (!r || !r->recording || r->damaged)
        return;
    for (long i = 0; i < ac; i++)
        if (av[i].a_type != A_LONG) {
            r->damaged = 1;
            object_error(owner, "picture data damaged: %s", NOT_AN_INTEGER);
            return;
        }
    if (!recorder_reserve(r, ac)) {
        r->damaged = 1;
        object_error(owner, "picture data too large: out of memory");
        return;
    }
    for (long i = 0; i < ac; i++)
        r->data[r->count++] = (char)(av[i].a_w.w_long & 0xFF);
}

void kvo_jsurface_record_stop(t_jsurface_recorder *r)
{
    if (!r)
        return;
    recorder_release(r);
    r->recording = 0;
}

/* ----- paper ----- */

t_nativeview *kvo_jsurface_to_imageview(t_jsurface *s, t_symbol *caption)
{
    long w = s ? jgraphics_image_surface_get_width(s) : 0, h = s ? jgraphics_image_surface_get_height(s) : 0;
    if (w < 1 || h < 1)
        return nullptr;
    t_jsurface *page = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h + JSURFACE_CAPTION_BAND);
    t_jgraphics *g = page ? jgraphics_create(page) : nullptr;
    if (!g) {
        jgraphics_surface_destroy(page);
        return nullptr;
    }
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_select_font_face(g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size(g, 14);
    jgraphics_move_to(g, 10, 14);
    jgraphics_show_text(g, caption ? caption->s_name : "");
    t_rect src = {0, 0, (double)w, (double)h}, dst = {0, JSURFACE_CAPTION_BAND, (double)w, (double)h};
    jgraphics_image_surface_draw(g, s, src, dst);

    /* Path id 0 is the default folder: without a temporary folder the spool would land among the user's
       files, and a failed write would print the spool of an earlier job. Either gives no view. */
    t_nativeview *view = nullptr;
    short folder = kvo_path_tempfolder(JSURFACE_SPOOL_FOLDER);
    char full[MAX_PATH_CHARS], native[MAX_PATH_CHARS];
    if (folder && !jgraphics_image_surface_writepng(page, JSURFACE_SPOOL_FILE, folder, 1200) &&
        !path_topotentialname(folder, JSURFACE_SPOOL_FILE, full, 1) &&
        !path_nameconform(full, native, PATH_STYLE_NATIVE, PATH_TYPE_BOOT))
        view = nativeview_image_new(native, (double)w, (double)(h + JSURFACE_CAPTION_BAND),
                                    caption ? caption->s_name : "");
    jgraphics_destroy(g);
    jgraphics_surface_destroy(page);
    return view;
}

long kvo_jsurface_print(t_jsurface *s, t_symbol *caption)
{
    return kvo_jsurface_print_view(kvo_jsurface_to_imageview(s, caption));
}

long kvo_jsurface_print_view(t_nativeview *view)
{
    if (!view)
        return -2;
    long result = kvo_print(view);
    nativeview_free(view);
    return result;
}
