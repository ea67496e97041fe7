// Message dialogs, patcher windows and sheets: every dialog takes the next scripted answer, records what it
// was given and writes a transcript line.
#include <cstdarg>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "internal.h"
#include "kvo/box.h"
#include "kvo/files.h"
#include "kvo/platform.h"

struct _sheet {
    std::string controller;
    double width, height;
    struct Button {
        std::string title, action, key;
    };
    std::vector<Button> buttons;
};

namespace {

// Kind -1 marks an empty queue; otherwise it is compared with HOST_REPLY_BUTTON, HOST_REPLY_TEXT
// or HOST_REPLY_FAIL.
struct Reply {
    int kind;
    std::string text;
    long button;
};

// `view` points into this record's own strings. Records live in a deque that only grows at its
// end, so those pointers and the views handed out by host_msgdialog_get stay valid until
// host_msgdialog_clear.
struct Record {
    std::string kind;
    std::string texts[5];
    std::string answer;
    t_host_msgdialog view;
};

// Unset patchers count as shown at 100,100 with size 640x480, both for finding a window and for
// its frame.
struct Window {
    bool shown = true;
    t_rect frame{100, 100, 640, 480};
};

struct Dialogs {
    std::mutex lock;
    std::deque<Reply> replies;
    std::deque<Record> records;
    std::map<t_object *, Window> windows; // patchers whose window was set
    // Created on the first host_window_set and attached to each patcher given a window, so a
    // patcher's free notification removes its entry.
    t_object *keeper = nullptr;
};

Dialogs &dialogs()
{
    static Dialogs *d = new Dialogs;
    return *d;
}

// The next answer, or none (kind -1).
Reply next_reply()
{
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    if (d.replies.empty())
        return Reply{-1, "", 0};
    Reply r = d.replies.front();
    d.replies.pop_front();
    return r;
}

// Callers pass at most five texts; unnamed slots stay empty strings.
void record(const char *kind, std::initializer_list<std::string> texts, long result, const std::string &answer,
            t_rect frame = t_rect{0, 0, 0, 0})
{
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    d.records.emplace_back();
    Record &r = d.records.back();
    r.kind = kind;
    int i = 0;
    for (const std::string &t : texts)
        r.texts[i++] = t;
    r.answer = answer;
    // The pointers are taken only once the strings sit in their final place at the deque's back.
    r.view.kind = r.kind.c_str();
    for (int k = 0; k < 5; k++)
        r.view.texts[k] = r.texts[k].c_str();
    r.view.result = result;
    r.view.answer = r.answer.c_str();
    r.view.frame = frame;
}

std::string in_quotes(const std::string &s) { return "\"" + s + "\""; }

// %g keeps numbers short: 640 gives "640" and 0.5 gives "0.5".
std::string number_text(double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

const char *unusable(bool bad) { return bad ? " (unusable answer)" : ""; }

// The caller owns the block; null when allocation fails, which the dialogs turn into a failed
// outcome.
char *block_of(const std::string &s)
{
    char *b = sysmem_newptr((long)s.size() + 1);
    if (b)
        memcpy(b, s.c_str(), s.size() + 1);
    return b;
}

// A patcher that goes takes its window with it.
void keeper_notify(t_object *, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg != gensym("free"))
        return;
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    d.windows.erase((t_object *)sender);
}

} // namespace

/* ---------- message dialogs ---------- */

short advise(const char *fmt, ...)
{
    // The arguments are read twice, first to measure and then to format, so the second pass uses
    // the copy `ap2`. A null format measures 0, which leaves the text empty and skips the second
    // pass.
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt ? fmt : "", ap);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        vsnprintf(&text[0], (size_t)n + 1, fmt, ap2);
    va_end(ap2);
    va_end(ap);
    Reply r = next_reply();
    // A reply that exists but is not button 1..3 is marked unusable and answers cancel; an empty
    // queue also answers cancel but is not marked. Button 2 returns 2.
    bool bad = r.kind >= 0 && (r.kind != HOST_REPLY_BUTTON || r.button < 1 || r.button > 3);
    short code = (r.kind == HOST_REPLY_BUTTON && !bad) ? (short)r.button : (short)ADVISE_CANCEL;
    record("advise", {text}, code, "");
    host_transcript_write(
        ("advise " + in_quotes(text) + " -> button " + std::to_string(code) + unusable(bad)).c_str());
    return code;
}

short advise_explain(const char *note, const char *explanation, const char *b1, const char *b2, const char *b3)
{
    // Button 1 falls back to "OK" when null or empty, so it always has a title.
    std::string t[5] = {note ? note : "", explanation ? explanation : "", b1 && *b1 ? b1 : "OK", b2 ? b2 : "",
                        b3 ? b3 : ""};
    Reply r = next_reply();
    // Button n's title is t[1 + n], so button 2 needs a non-empty b2; with no reply or an unusable
    // one, the answer is button 1.
    bool bad = r.kind >= 0 &&
               (r.kind != HOST_REPLY_BUTTON || r.button < 1 || r.button > 3 || t[1 + r.button].empty());
    short code = (r.kind == HOST_REPLY_BUTTON && !bad) ? (short)r.button : 1;
    record("advise_explain", {t[0], t[1], t[2], t[3], t[4]}, code, "");
    std::string line = "advise_explain";
    for (const std::string &s : t)
        line += " " + in_quotes(s);
    host_transcript_write((line + " -> button " + std::to_string(code) + unusable(bad)).c_str());
    return code;
}

short jdialog_showtext(const char *prompt, const char *deftext, long flags, char **text)
{
    std::string p = prompt ? prompt : "", def = deftext ? deftext : "";
    if (text)
        *text = nullptr;
    Reply r = next_reply();
    // Only a button reply is marked unusable: a text reply confirms, a fail reply fails, and any
    // other reply or none cancels.
    bool bad = r.kind == HOST_REPLY_BUTTON;
    short result = r.kind == HOST_REPLY_TEXT ? JDIALOG_CONFIRMED
                   : r.kind == HOST_REPLY_FAIL ? JDIALOG_FAILED
                                               : JDIALOG_CANCELLED;
    // With a null `text` a text reply still confirms; with one, a failed copy turns the result
    // into JDIALOG_FAILED.
    if (result == JDIALOG_CONFIRMED && text && !(*text = block_of(r.text)))
        result = JDIALOG_FAILED;
    std::string answer = result == JDIALOG_CONFIRMED ? r.text : "";
    record("text dialog", {p, def}, result, answer);
    std::string outcome = result == JDIALOG_CONFIRMED   ? in_quotes(answer)
                          : result == JDIALOG_CANCELLED ? "cancel"
                                                        : "failed";
    host_transcript_write(
        ("text dialog " + in_quotes(p) + " " + in_quotes(def) + " -> " + outcome + unusable(bad)).c_str());
    return result;
}

/* ---------- windows ---------- */

void *patcherview_get_nativewindow(t_object *patcherview)
{
    // The native window is the patcher pointer itself; a patcher never given a window counts as
    // shown, and a hidden one has none.
    t_object *patcher = patcherview_get_patcher(patcherview);
    if (!patcher || !object_isvalid(patcher))
        return nullptr;
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    auto it = d.windows.find(patcher);
    return it == d.windows.end() || it->second.shown ? patcher : nullptr;
}

t_max_err nativewindow_getframe(void *window, t_rect *frame)
{
    if (!frame || !window || !object_isvalid(window))
        return MAX_ERR_INVALID_PTR;
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    auto it = d.windows.find((t_object *)window);
    *frame = it == d.windows.end() ? Window().frame : it->second.frame;
    return MAX_ERR_NONE;
}

// The keeper is attached after the lock is released, and only for a patcher that had no entry yet.
void host_window_set(t_object *patcher, long shown, const t_rect *frame)
{
    if (!object_isvalid(patcher))
        return;
    Dialogs &d = dialogs();
    bool attach = false;
    {
        std::lock_guard<std::mutex> g(d.lock);
        if (!d.keeper) {
            t_class *c = kvo_host::host_internal_class("host.windowkeeper", sizeof(t_object), nullptr);
            class_addmethod(c, (method)keeper_notify, "notify", A_CANT, 0);
            d.keeper = (t_object *)object_alloc(c);
        }
        attach = !d.windows.count(patcher);
        Window &w = d.windows[patcher];
        w.shown = shown != 0;
        if (frame)
            w.frame = *frame;
    }
    if (attach)
        object_attach_byptr(d.keeper, patcher);
}

/* ---------- sheets ---------- */

t_sheet *sheet_load(const t_bundle *bundle, const char *name)
{
    char path[MAX_PATH_CHARS];
    if (!name || bundle_resource_path(bundle, name, "json", path, sizeof path))
        return nullptr;
    std::ifstream in(path);
    // Parsed with exceptions off, so malformed JSON gives a discarded value and a null sheet.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("controller") || !j["controller"].is_string() ||
        !j.contains("sheet") || !j["sheet"].is_object())
        return nullptr;
    const nlohmann::json &sh = j["sheet"];
    if (!sh.contains("width") || !sh["width"].is_number() || !sh.contains("height") || !sh["height"].is_number())
        return nullptr;
    t_sheet *s = new t_sheet{j["controller"].get<std::string>(), sh["width"].get<double>(),
                             sh["height"].get<double>(), {}};
    // Buttons are optional; entries that are not objects are skipped, and a missing title, action
    // or key becomes an empty string.
    if (j.contains("buttons") && j["buttons"].is_array())
        for (const nlohmann::json &b : j["buttons"])
            if (b.is_object())
                s->buttons.push_back({b.value("title", ""), b.value("action", ""), b.value("key", "")});
    return s;
}

void sheet_free(t_sheet *s) { delete s; }

const char *sheet_controller(const t_sheet *s) { return s ? s->controller.c_str() : ""; }

void sheet_getsize(const t_sheet *s, double *width, double *height)
{
    if (width)
        *width = s ? s->width : 0;
    if (height)
        *height = s ? s->height : 0;
}

// A text reply presses the first button keyed "return"; a button reply or no reply presses the
// first keyed "escape". A fail reply, a null sheet or an invalid window presses none, giving
// "failed" and a null result. For text "hi" and a button keyed "return" with action "done", this
// returns "done" and writes `"hi" (done)`.
t_symbol *sheet_run(t_sheet *s, void *window, const t_rect *frame, const char *prompt, char **text)
{
    if (text)
        *text = nullptr;
    std::string p = prompt ? prompt : "";
    t_rect f = frame ? *frame : t_rect{0, 0, 0, 0};
    Reply r = next_reply();
    bool bad = r.kind == HOST_REPLY_BUTTON;
    const t_sheet::Button *pressed = nullptr;
    if (s && object_isvalid(window) && r.kind != HOST_REPLY_FAIL) {
        const char *key = r.kind == HOST_REPLY_TEXT ? "return" : "escape";
        for (const t_sheet::Button &b : s->buttons)
            if (b.key == key) {
                pressed = &b;
                break;
            }
    }
    std::string entered = r.kind == HOST_REPLY_TEXT ? r.text : "";
    // The text block is made for an escape press as well, holding the empty string.
    if (pressed && text && !(*text = block_of(entered)))
        pressed = nullptr;
    std::string where = "at " + number_text(f.x) + "," + number_text(f.y) + " " + number_text(f.width) + "x" +
                        number_text(f.height);
    std::string outcome = !pressed                     ? "failed"
                          : r.kind == HOST_REPLY_TEXT ? in_quotes(entered) + " (" + pressed->action + ")"
                                                      : "cancel (" + pressed->action + ")";
    // The record's result is 1 when a button was pressed and -1 otherwise.
    record("sheet", {p, pressed ? pressed->action : ""}, pressed ? 1 : -1, pressed ? entered : "", f);
    host_transcript_write(("sheet " + in_quotes(p) + " " + where + " -> " + outcome + unusable(bad)).c_str());
    return pressed ? gensym(pressed->action.c_str()) : nullptr;
}

/* ---------- control ---------- */

void host_reply(int kind, const char *text, long button)
{
    // Answers are consumed first in, first out by every dialog; a null text is stored as empty.
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    d.replies.push_back(Reply{kind, text ? text : "", button});
}

void host_reply_clear(void)
{
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    d.replies.clear();
}

long host_reply_pending(void)
{
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    return (long)d.replies.size();
}

long host_msgdialog_count(void)
{
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    return (long)d.records.size();
}

const t_host_msgdialog *host_msgdialog_get(long index)
{
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    // The pointer stays valid until host_msgdialog_clear; an index out of range gives null.
    return index >= 0 && index < (long)d.records.size() ? &d.records[(size_t)index].view : nullptr;
}

void host_msgdialog_clear(void)
{
    Dialogs &d = dialogs();
    std::lock_guard<std::mutex> g(d.lock);
    d.records.clear();
}
