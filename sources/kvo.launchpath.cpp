/* kvo.launchpath: lets a patch receive the documents the user opens with the application from the Finder.
   While enabled, the application's open-documents handler is replaced by one that sends "read" with the
   file's full path out of every kvo.launchpath object; disabling puts the application's handler back. The
   handler belongs to the process: the last "int" received by any object decides. */
#include <cstring>
#include <vector>

#include "kvo/ext.h"
#include "kvo/platform.h"

typedef struct _launchpath {
    t_object ob;
    t_outlet *outlet;
    t_qelem *qelem;             /* switches the handler (launchpath_doint) */
    int16_t enable;             /* last value received by "int"; inside the global critical region */
    struct _launchpath *next;   /* next object of the instance list */
} t_launchpath;

static t_class *AElaunchpath_class;
/* Every live object, newest first; changed only inside the global critical region. */
static t_launchpath *headlaunchpath;
static AEEventHandlerUPP oldHandler;
static t_symbol *mysym;

static void launchpath_doint(t_launchpath *x);

static void *launchpath_new(void)
{
    t_launchpath *x = (t_launchpath *)object_alloc(AElaunchpath_class);
    if (!x)
        return nullptr;
    x->outlet = outlet_new(x, nullptr);
    {
        kvo_critical region;
        x->next = headlaunchpath;
        headlaunchpath = x;
    }
    x->qelem = qelem_new(x, (method)launchpath_doint);
    return x;
}

static void launchpath_free(t_launchpath *x)
{
    {
        kvo_critical region;
        for (t_launchpath **p = &headlaunchpath; *p; p = &(*p)->next)
            if (*p == x) {
                *p = x->next;
                break;
            }
    }
    qelem_free(x->qelem);
}

/* ----- messages ----- */

/* "int" may come on the scheduler thread while the task reads the value on the main thread. */
static void launchpath_int(t_launchpath *x, t_atom_long n)
{
    {
        kvo_critical region;
        x->enable = (int16_t)n;
    }
    qelem_front(x->qelem);
}

static void launchpath_assist(t_launchpath *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "1/0 to enable");
    else
        strcpy(s, "Full path to file opened from Finder");
}

/* ----- the handler ----- */

/* Whether the object is still in the instance list. */
static bool launchpath_islive(const t_launchpath *x)
{
    kvo_critical region;
    for (const t_launchpath *p = headlaunchpath; p; p = p->next)
        if (p == x)
            return true;
    return false;
}

/* The file of an open-documents event, as "read" with its full path out of every object. */
static OSErr launchpathEventHandler(const AppleEvent *event, AppleEvent *reply, intptr_t refcon)
{
    FSRef ref;
    DescType actual = 0;
    long size = 0;
    OSErr err = AEGetParamPtr(event, keyDirectObject, typeFSRef, &actual, &ref, sizeof ref, &size);
    if (err) {
        post("kvo.launchpath: received an open message without a keyDirectobject, error %ld", (long)err);
        return err;
    }
    /* Room for any path the host can name, so a file deep in folders still arrives. */
    uint8_t posix[MAX_PATH_CHARS];
    if ((err = (OSErr)FSRefMakePath(&ref, posix, sizeof posix))) {
        post("kvo.launchpath: can't find the path of the opened file, error %ld", (long)err);
        return err;
    }
    char conformed[MAX_PATH_CHARS], name[MAX_FILENAME_CHARS], full[MAX_PATH_CHARS];
    short path = 0;
    const char *result = (const char *)posix;
    if (!path_nameconform((const char *)posix, conformed, PATH_STYLE_MAX, PATH_TYPE_PATH) &&
        !path_frompathname(conformed, &path, name) && !path_topathname(path, name, full))
        result = full;
    t_atom a;
    atom_setsym(&a, gensym(result));
    /* A receiver may free objects of the list: each one is looked up again before it sends. */
    std::vector<t_launchpath *> all;
    {
        kvo_critical region;
        for (t_launchpath *p = headlaunchpath; p; p = p->next)
            all.push_back(p);
    }
    for (t_launchpath *p : all)
        if (launchpath_islive(p))
            outlet_anything(p->outlet, mysym, 1, &a);
    return noErr;
}

static void launchpath_doint(t_launchpath *x)
{
    OSErr err;
    {
        kvo_critical region;
        err = AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, x->enable ? launchpathEventHandler : oldHandler,
                                    0, false);
    }
    if (err)
        object_error((t_object *)x, "AEInstallEventHandler err %d", (int)err);
}

/* ----- class ----- */

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.launchpath", (method)launchpath_new, (method)launchpath_free, sizeof(t_launchpath),
                           0L, 0);
    class_addmethod(c, (method)launchpath_int, "int", A_LONG, 0);
    class_addmethod(c, (method)launchpath_assist, "assist", A_CANT, 0);
    finder_addclass("Interaction", "kvo.launchpath");
    class_register(gensym("box"), c);
    AElaunchpath_class = c;
    headlaunchpath = nullptr;
    intptr_t refcon = 0;
    OSErr err = AEGetEventHandler(kCoreEventClass, kAEOpenDocuments, &oldHandler, &refcon, false);
    if (err)
        post("kvo.launchpath: AEGetEventHandler err %d", (int)err);
    mysym = gensym("read");
    return 0;
}
