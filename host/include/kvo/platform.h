/* Stand-ins for the operating system and the host's own services that the host-integration objects reach:
   bundle resources, tick delays, message dialogs, patcher windows with the confirmation sheet, the
   open-documents event, the system output volume and the host's menubar object. The last section is the
   control API for the runner and the tests, never used by objects.

   Every dialog, delay, event and volume change writes one transcript line (host_transcript_write). */
#ifndef KVO_PLATFORM_H
#define KVO_PLATFORM_H

#include <stdbool.h>

#include "kvo/graphics.h"
#include "kvo/object.h"

KVO_C_BEGIN

typedef struct _bundle t_bundle;

/* ---------- bundle resources ---------- */

/* POSIX path of the resource "NAME.TYPE" (TYPE "" : just NAME) in a bundle's Resources folder, written into out
   (size bytes). Answers 0 when the file is there, 1 when it is not (also for names holding a '/' and for no
   bundle), PATH_ERR_BAD_NAME (-37) when the path does not fit; out is then empty. */
short bundle_resource_path(const t_bundle *bundle, const char *name, const char *type, char *out, long size);

/* ---------- ticks: sixtieths of a second on the host's virtual clock ---------- */

/* Ticks since the host started; only Delay advances the clock. */
unsigned long TickCount(void);
/* Waits `ticks` ticks (the clock advances at once) and answers the tick count afterwards in *final_ticks (may
   be 0). Writes "delay N ticks". */
void Delay(unsigned long ticks, unsigned long *final_ticks);

/* ---------- message dialogs: modal, answered from the scripted queue ---------- */

/* The question box shows its text with the buttons "Yes", "No" and "Cancel" and answers the code of the
   button clicked; unanswered it is cancelled. Writes: advise "TEXT" -> button N. */
enum { ADVISE_YES = 1, ADVISE_NO = 2, ADVISE_CANCEL = 3 };
short advise(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* The explained alert: a note, an explanation and up to three buttons named b1, b2, b3 (an empty name shows no
   button; the first is shown as "OK" when empty). Answers the number (1 to 3) of the button clicked;
   unanswered, the first. The texts are shown literally. Writes:
   advise_explain "NOTE" "EXPLANATION" "B1" "B2" "B3" -> button N. */
short advise_explain(const char *note, const char *explanation, const char *b1, const char *b2, const char *b3);
/* The text-entry dialog: a prompt and an editable field holding deftext at first. Answers
   JDIALOG_CONFIRMED with the entered text in *text (a new sysmem block the caller frees, any length),
   JDIALOG_CANCELLED (also unanswered) or JDIALOG_FAILED when it can't be shown; *text is 0 then. No flags
   are defined (pass 0). Writes: text dialog "PROMPT" "DEFAULT" -> "TEXT" | cancel | failed. */
enum { JDIALOG_FAILED = -1, JDIALOG_CANCELLED = 0, JDIALOG_CONFIRMED = 1 };
short jdialog_showtext(const char *prompt, const char *deftext, long flags, char **text);

/* ---------- windows and sheets ---------- */

/* The window that shows a patcher view's patcher, or 0 when that patcher is not shown in a window. Every
   patcher has a window at (100, 100, 640 x 480) unless host_window_set said otherwise. */
void *patcherview_get_nativewindow(t_object *patcherview);
/* Frame of a window in screen points, the origin at the bottom left of the screen and y going up. */
t_max_err nativewindow_getframe(void *window, t_rect *frame);

/* Interface files: "NAME.json" among a bundle's resources, describing one sheet: the class of the
   controller that runs it ("controller"), its size ("sheet": "width", "height") and its buttons ("buttons":
   "title", "action", "key" "return" or "escape"). The sheet has a prompt and one editable text field, empty at
   first. */
typedef struct _sheet t_sheet;
/* 0 when the bundle has no such file or it describes no sheet. Free it with sheet_free. */
t_sheet *sheet_load(const t_bundle *bundle, const char *name);
void sheet_free(t_sheet *s);
const char *sheet_controller(const t_sheet *s);
void sheet_getsize(const t_sheet *s, double *width, double *height);
/* Shows the sheet on a window at a frame (screen points) with a prompt and runs it modally until the user
   presses a button. Answers the pressed button's action symbol (gensym("closeSheet:")) with the field's text in
   *text (a new sysmem block the caller frees), or 0 when the sheet can't be shown (*text 0). Typing a text and
   Return presses the button with the key "return", Escape the one with "escape"; unanswered, Escape. Writes:
   sheet "PROMPT" at X,Y WxH -> "TEXT" (ACTION) | cancel (ACTION) | failed. */
t_symbol *sheet_run(t_sheet *s, void *window, const t_rect *frame, const char *prompt, char **text);

/* ---------- the open-documents event ---------- */

typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t AEEventClass;
typedef uint32_t AEEventID;
typedef uint32_t AEKeyword;
typedef uint32_t DescType;
enum {
    kCoreEventClass = 'aevt',
    kAEOpenDocuments = 'odoc',
    keyDirectObject = '----',
    typeFSRef = 'fsrf',
    typeUTF8Text = 'utf8'
};
enum {
    noErr = 0,
    paramErr = -50,
    errAECoercionFail = -1700, /* the parameter is not of the type asked for */
    errAEDescNotFound = -1701, /* the event has no such parameter */
    errAEHandlerNotFound = -1717
};
typedef struct _appleevent AppleEvent;
typedef OSErr (*AEEventHandlerUPP)(const AppleEvent *event, AppleEvent *reply, intptr_t refcon);
/* A reference to a file, opaque. */
typedef struct _fsref {
    uint8_t hidden[80];
} FSRef;

/* One handler slot: the application's handler of (kCoreEventClass, kAEOpenDocuments); other events and the
   system handler table have none (errAEHandlerNotFound, paramErr when installing). At start the slot holds
   the application's own handler, which opens each document itself ("application opens PATH"). */
OSErr AEGetEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP *handler, intptr_t *refcon, bool system);
OSErr AEInstallEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP handler, intptr_t refcon, bool system);
/* A parameter of an event: the direct object of an open-documents event is its list of files; asked for as
   typeFSRef it answers the first file. At most maxsize bytes are copied; *actualsize gets the parameter's
   size. */
OSErr AEGetParamPtr(const AppleEvent *event, AEKeyword key, DescType desired, DescType *actual, void *data,
                    long maxsize, long *actualsize);
/* POSIX path of a file reference into path (maxsize bytes, NUL included); paramErr for a stale reference or a
   path that does not fit. */
OSStatus FSRefMakePath(const FSRef *ref, uint8_t *path, uint32_t maxsize);

/* ---------- the system output volume ---------- */

/* The default output device's volume, 0 to 1. */
float outputvolume_get(void);
/* Sets it; values are clamped to 0..1 by the device, a NaN changes nothing. Writes "volume set V" (and
   "-> APPLIED" when clamped, "-> refused" for a NaN). */
void outputvolume_set(float volume);

/* ---------- control for the runner and the tests ---------- */

/* Scripted answers to message dialogs (not file dialogs), one per dialog, in order: the user types a text and
   confirms (text dialog, sheet), cancels, the dialog can't be shown, or a button is clicked (question box,
   explained alert). An answer of the wrong kind for the dialog is used up and the dialog is answered as if
   unanswered, with "(unusable answer)" in its transcript line. */
enum { HOST_REPLY_TEXT = 0, HOST_REPLY_CANCEL = 1, HOST_REPLY_FAIL = 2, HOST_REPLY_BUTTON = 3 };
void host_reply(int kind, const char *text, long button);
void host_reply_clear(void);
long host_reply_pending(void);

/* What each message dialog was given and answered, in order. */
typedef struct _host_msgdialog {
    const char *kind;     /* "advise", "advise_explain", "text dialog", "sheet" */
    const char *texts[5]; /* advise: text; advise_explain: note, explanation, b1, b2, b3; text dialog: prompt,
                             default; sheet: prompt, action ("" without one) */
    long result;          /* what the call answered (sheet: 1 a button, -1 failed) */
    const char *answer;   /* the text handed back ("" without one) */
    t_rect frame;         /* sheet: where it was shown */
} t_host_msgdialog;
long host_msgdialog_count(void);
/* Valid until host_msgdialog_clear. */
const t_host_msgdialog *host_msgdialog_get(long index);
void host_msgdialog_clear(void);

/* A patcher's window: shown or not, and its frame (0: keep it). */
void host_window_set(t_object *patcher, long shown, const t_rect *frame);

/* Delivers an open-documents event with files (absolute POSIX paths) to the installed handler, on the main
   thread, and answers what the handler answered. Writes open documents "PATH" ... before the handler runs and
   open documents answered ERR after it. */
OSErr host_open_documents(long count, const char *const *paths);
/* The same with a direct object that is no file reference (a text): open documents (no file). */
OSErr host_open_documents_bad(void);

/* The device's volume as the user sets it (clamped, not recorded as a set). */
void host_volume_set(float volume);
typedef struct _host_volume_set {
    float requested;
    float applied; /* the volume after the set (the earlier one for a NaN) */
} t_host_volume_set;
/* Sets made through outputvolume_set, in order. */
long host_volume_sets(void);
t_host_volume_set host_volume_get_set(long index);
void host_volume_clear(void);

/* The host's "menubar" object (class "menubar" in "box", any arguments) writes every message it receives as
   "menubar: SELECTOR ARGS". */

KVO_C_END

#endif
