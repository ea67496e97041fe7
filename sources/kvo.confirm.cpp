/* kvo.confirm: asks the user for a text in a sheet on the patch's window, after sounding the system alert a
   given number of times, and sends the text entered as a "symbol" message when the user confirms. The sheet
   comes from the interface file "confirmView" among the plug-in's resources. */
#include <algorithm>
#include <cstring>
#include <string>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo/platform.h"
#include "kvo.beeps.h"

typedef struct _confirm {
    t_beepdialog d;    /* the sounds, then the sheet (confirm_show) with the prompt */
    t_object *patcher; /* the patcher holding the object, or 0; asked again before each sheet */
    t_outlet *outlet;
} t_confirm;

/* The sheet's controller: runs the sheet of the interface file and keeps the answer. The prompt and the
   answer travel with each run, whole, so no object's text can cut or overwrite another's. */
typedef struct _confirmViewController {
    std::string result; /* the answer, taken from the text field when the sheet ends confirmed */
    bool succeeded;     /* set by the two button actions */
    t_sheet *theSheet;
} t_confirmViewController;

static t_class *confirm_class;
static const t_bundle *ext_moduleRef;

/* The sheet hangs this far below the top of the window, and keeps this far from the screen's left and bottom
   edges, in points. */
static const double CONFIRM_SHEET_TOP = 24;
static const double CONFIRM_SHEET_MARGIN = 10;

static void confirm_show(t_beepdialog *d, t_symbol *prompt);

static void *confirm_new(t_symbol *s, long ac, t_atom *av)
{
    t_confirm *x = (t_confirm *)object_alloc(confirm_class);
    if (!x)
        return nullptr;
    beepdialog_init(&x->d, ac, av, confirm_show);
    x->outlet = outlet_new(x, nullptr);
    if (object_obex_lookup(x, gensym("#P"), &x->patcher))
        x->patcher = nullptr;
    return x;
}

static void confirm_free(t_confirm *x) { beepdialog_free(&x->d); }

/* ----- messages ----- */

static void confirm_assist(t_confirm *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "Message to display. Bang displays last message.");
    else
        strcpy(s, "Answer as a symbol.");
}

/* ----- the sheet ----- */

/* Button actions. */
static void confirmview_closesheet(t_confirmViewController *c) { c->succeeded = true; }
static void confirmview_cancelsheet(t_confirmViewController *c) { c->succeeded = false; }

/* The sheet ended: a confirmed sheet leaves its text as the answer. */
static void confirmview_sheetdidend(t_confirmViewController *c, const char *text)
{
    if (c->succeeded)
        c->result = text ? text : "";
}

/* Shows the sheet centred near the top of the window, kept on the screen, and waits for a button. 1 confirmed,
   0 cancelled, -1 when the sheet could not be shown. */
static long confirmview_runsheet(t_confirmViewController *c, void *window, const char *prompt)
{
    t_rect w;
    double sw, sh;
    if (nativewindow_getframe(window, &w))
        return -1;
    sheet_getsize(c->theSheet, &sw, &sh);
    t_rect frame = {std::max(w.x + (w.width - sw) / 2, CONFIRM_SHEET_MARGIN),
                    std::max(w.y + w.height - sh - CONFIRM_SHEET_TOP, CONFIRM_SHEET_MARGIN), sw, sh};
    char *text = nullptr;
    t_symbol *action = sheet_run(c->theSheet, window, &frame, prompt, &text);
    long r = -1;
    if (action == gensym("closeSheet:") || action == gensym("cancelSheet:")) {
        if (action == gensym("closeSheet:"))
            confirmview_closesheet(c);
        else
            confirmview_cancelsheet(c);
        confirmview_sheetdidend(c, text);
        r = c->succeeded ? 1 : 0;
    }
    sysmem_freeptr(text);
    return r;
}

/* Runs the dialog for the object's patcher: 1 confirmed (the answer in *answer), 0 cancelled, -1 not
   available. */
static long confirmDialog(t_confirm *x, const char *prompt, std::string *answer)
{
    /* A patcher takes its objects only once they are made, so the one known at creation may be the host's
       default patcher. */
    t_object *patcher = nullptr;
    if (!object_obex_lookup(x, gensym("#P"), &patcher))
        x->patcher = patcher;
    void *window = x->patcher ? patcherview_get_nativewindow(jpatcher_get_firstview(x->patcher)) : nullptr;
    if (!window)
        return -1;
    t_sheet *sheet = sheet_load(ext_moduleRef, "confirmView");
    if (!sheet)
        return -1;
    long r = -1;
    if (!strcmp(sheet_controller(sheet), "confirmViewController")) {
        t_confirmViewController c{"", false, sheet};
        r = confirmview_runsheet(&c, window, prompt);
        if (r == 1)
            *answer = c.result;
    }
    sheet_free(sheet);
    return r;
}

static void confirm_show(t_beepdialog *d, t_symbol *prompt)
{
    t_confirm *x = (t_confirm *)d;
    std::string answer;
    long r = confirmDialog(x, prompt->s_name, &answer);
    if (r == 1) {
        t_atom a;
        atom_setsym(&a, gensym(answer.c_str()));
        outlet_anything(x->outlet, gensym("symbol"), 1, &a);
    } else if (r != 0) {
        object_error((t_object *)x, "couldn't find confirm dialog");
    }
}

/* ----- class ----- */

KVO_EXPORT void ext_main(void *bundle)
{
    t_class *c = class_new("kvo.confirm", (method)confirm_new, (method)confirm_free, sizeof(t_confirm), 0L,
                           A_GIMME, 0);
    beepdialog_class(c, "confirm", "This is a question");
    class_addmethod(c, (method)beepdialog_set, "symbol", A_SYM, 0);
    class_addmethod(c, (method)confirm_assist, "assist", A_CANT, 0);
    finder_addclass("Interaction", "kvo.confirm");
    class_register(gensym("box"), c);
    confirm_class = c;
    ext_moduleRef = (const t_bundle *)bundle;
}
