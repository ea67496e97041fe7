/* kvo.phrasekit: a text buffer for scripts, with the cuts and searches exercise scripts need: paragraphs
   (separated by the `newline` character), words (separated by a space or that character), characters,
   substrings and replacing. Positions and counts are bytes; answers never cut a UTF-8 character in half. */
#include <string>

#include "kvo/ext.h"

// The text is owned by the object and may be absent: "clear" drops it, "set" and "append" make it,
// and every other message refuses to work until it exists.
typedef struct _phrasekit {
    t_object ob;
    t_string *text; /* none: not initialised */
    // Zero turns paragraphs off, because is_separator tests this byte before comparing with it:
    // then only spaces separate words and numparagraphs always answers 1.
    char newline;   /* paragraph separator */
} t_phrasekit;

static t_class *phrasekit_class;

/* Replacing repeats until no occurrence is left; past this many replacements or bytes it gives up. */
static const size_t PHRASEKIT_REPLACE_LIMIT = (size_t)1 << 24;

/* ----- life ----- */

static void *kvo_phrasekit_new(t_symbol *s)
{
    t_phrasekit *x = (t_phrasekit *)object_alloc(phrasekit_class);
    if (!x)
        return nullptr;
    x->newline = '\n';
    // A missing or empty argument leaves the text absent, not empty, so reads report "not
    // initialised" until "set" or "append".
    x->text = (s && s->s_name[0]) ? string_new(s->s_name) : nullptr;
    return x;
}

static void kvo_phrasekit_free(t_phrasekit *x)
{
    // The string is freed here, in "clear" and in settext, so the object holds at most one at a
    // time.
    if (x->text)
        object_free(x->text);
}

/* ----- helpers ----- */

static t_max_err answer(t_atom *rv, t_atom *a)
{
    // Each answering method returns its result as a one-atom array through rv and reports success
    // with 0.
    atom_setobj(rv, atomarray_new(1, a));
    return 0;
}

static t_max_err answer_text(t_atom *rv, const std::string &text)
{
    t_atom a;
    atom_setsym(&a, gensym(text.c_str()));
    return answer(rv, &a);
}

static t_max_err answer_long(t_atom *rv, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return answer(rv, &a);
}

static bool initialised(t_phrasekit *x)
{
    if (x->text)
        return true;
    object_error((t_object *)x, "Phrasekit is not initialised");
    return false;
}

static bool sym_arg(long ac, t_atom *av, long i, t_symbol **s)
{
    // An index past the end or an atom of another type fails without touching the output, and the
    // callers then return -2.
    if (i >= ac || atom_gettype(av + i) != A_SYM)
        return false;
    *s = atom_getsym(av + i);
    return true;
}

static bool long_arg(long ac, t_atom *av, long i, t_atom_long *v)
{
    if (i >= ac || atom_gettype(av + i) != A_LONG)
        return false;
    *v = atom_getlong(av + i);
    return true;
}

static void settext(t_phrasekit *x, const char *text)
{
    // The old string is freed before the new one is made, so the text is replaced, not leaked.
    if (x->text)
        object_free(x->text);
    x->text = string_new(text);
}

// A continuation byte has the bits 10xxxxxx; an index past the end counts as none, which keeps
// whole_chars from running off the text.
static bool is_continuation(const std::string &t, size_t i) { return i < t.size() && ((unsigned char)t[i] & 0xC0) == 0x80; }

/* The bytes from `from` to `to`, widened to whole UTF-8 characters. */
static std::string whole_chars(const std::string &t, size_t from, size_t to)
{
    // Example: in "aé" (bytes 'a', 0xC3, 0xA9) the range 2..2 widens to 1..3, because bytes 2 and
    // 3 are continuations, and answers "é".
    while (from > 0 && is_continuation(t, from))
        from--;
    while (is_continuation(t, to))
        to++;
    return t.substr(from, to - from);
}

static bool is_separator(t_phrasekit *x, char c, bool words)
{
    return (x->newline && c == x->newline) || (words && c == ' ');
}

static size_t find_separator(t_phrasekit *x, const std::string &t, size_t from, bool words)
{
    for (size_t i = from; i < t.size(); i++)
        if (is_separator(x, t[i], words))
            return i;
    return std::string::npos;
}

/* Item n (paragraph, or word when `words`): searches start one byte after the current position, so a
   separator at an item's start belongs to that item. */
static bool find_item(t_phrasekit *x, const std::string &t, t_atom_long n, bool words, std::string &item)
{
    if (n < 0)
        return false;
    // Item 0 starts at byte 0; for n > 0, each loop step moves to the next separator, and the item
    // starts one byte past the last one found.
    size_t start = 0;
    if (n > 0) {
        size_t p = 0;
        for (t_atom_long k = 0; k < n; k++) {
            // Example: words of "ab cd", n = 1: the search from byte 1 finds the space at 2, so
            // start is 3; the end search from 4 finds none, so the item is "cd".
            p = find_separator(x, t, p + 1, words);
            if (p == std::string::npos)
                return false;
        }
        start = p + 1;
    }
    size_t end = find_separator(x, t, start + 1, words);
    // With no closing separator the item runs to the end; empty text answers an empty item 0 and
    // fails every other number.
    item = t.substr(start, (end == std::string::npos ? t.size() : end) - start);
    return true;
}

static long count_separators(t_phrasekit *x, const std::string &t, size_t from, bool words)
{
    long n = 0;
    for (size_t i = from; i < t.size(); i++)
        n += is_separator(x, t[i], words);
    return n;
}

/* Every occurrence of `search` replaced, and those the replacements make as well, as repeating the search
   from the start would: the text before the end of the first occurrence never holds one, so it is kept in
   `out` while the rest waits reversed in `pending`. A replacement that holds the search text would never
   end that way: then each occurrence of the text is replaced once, left to right. */
static bool replace_all(const std::string &text, const std::string &search, const std::string &replacement,
                        std::string &out)
{
    out.clear();
    // Example of the single pass: text "aa", search "a", replacement "ab" gives "abab"; repeating
    // would never stop, since each replacement brings back the search text.
    if (replacement.find(search) != std::string::npos) {
        size_t at = 0, found;
        while ((found = text.find(search, at)) != std::string::npos) {
            out.append(text, at, found - at).append(replacement);
            at = found + search.size();
        }
        out.append(text, at, std::string::npos);
        return true;
    }
    // The rest of the text is stored reversed, so its next byte is pending.back() and taking it is
    // a cheap pop_back.
    std::string pending(text.rbegin(), text.rend());
    size_t count = 0;
    while (!pending.empty()) {
        out.push_back(pending.back());
        pending.pop_back();
        // Once out ends with the search text, it is cut off and the replacement is put at the
        // front of pending, so a match that spans the join is found too. Example: "aab", search
        // "ab", replacement "b": "aab" becomes "a" with "b" pending, then "ab" matches again, and
        // the answer is "b".
        if (out.size() >= search.size() && out.compare(out.size() - search.size(), search.size(), search) == 0) {
            out.resize(out.size() - search.size());
            pending.append(replacement.rbegin(), replacement.rend());
            // Both the number of replacements and the size of the text are bounded; on false the
            // caller drops out and leaves the text unchanged.
            if (++count > PHRASEKIT_REPLACE_LIMIT || out.size() + pending.size() > PHRASEKIT_REPLACE_LIMIT)
                return false;
        }
    }
    return true;
}

/* ----- messages ----- */

static void kvo_phrasekit_clear(t_phrasekit *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->text)
        object_free(x->text);
    x->text = nullptr;
}

static void kvo_phrasekit_set(t_phrasekit *x, t_symbol *s, long ac, t_atom *av)
{
    t_symbol *text;
    if (sym_arg(ac, av, 0, &text))
        settext(x, text->s_name);
}

static t_max_err kvo_phrasekit_get(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!initialised(x))
        return -2;
    return answer_text(rv, string_getptr(x->text));
}

static t_max_err kvo_phrasekit_append(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    t_symbol *more;
    if (!sym_arg(ac, av, 0, &more))
        return -2;
    if (!x->text)
        x->text = string_new("");
    string_append(x->text, more->s_name);
    return answer_text(rv, string_getptr(x->text));
}

static t_max_err kvo_phrasekit_replace(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!initialised(x))
        return -2;
    t_symbol *search, *replacement;
    if (!sym_arg(ac, av, 0, &search) || !sym_arg(ac, av, 1, &replacement))
        return -2;
    // An empty search would match at every position, so it is refused before replace_all runs.
    if (!search->s_name[0]) {
        object_error((t_object *)x, "replace: the search text is empty");
        return -2;
    }
    std::string out;
    if (!replace_all(string_getptr(x->text), search->s_name, replacement->s_name, out)) {
        object_error((t_object *)x, "replace: stopped after %ld replacements or bytes; the text is unchanged",
                     (long)PHRASEKIT_REPLACE_LIMIT);
        return -1;
    }
    settext(x, out.c_str());
    return answer_text(rv, out);
}

static t_max_err kvo_phrasekit_chop(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!initialised(x))
        return -2;
    t_atom_long n;
    if (!long_arg(ac, av, 0, &n))
        return -2;
    string_chop(x->text, (long)n);
    return answer_text(rv, string_getptr(x->text));
}

static t_max_err kvo_phrasekit_number_of_paragraphs(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!initialised(x))
        return -2;
    // One more than the separators: empty text answers 1 paragraph, and "a\nb" answers 2.
    return answer_long(rv, 1 + count_separators(x, string_getptr(x->text), 0, false));
}

static t_max_err kvo_phrasekit_number_of_words(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!initialised(x))
        return -2;
    // Counting starts at byte 1, so a separator in the first byte does not start a new word, as in
    // find_item; doubled spaces count twice, so "a  b" has 3 words, the second of them " b".
    return answer_long(rv, 1 + count_separators(x, string_getptr(x->text), 1, true));
}

static t_max_err kvo_phrasekit_number_of_chars(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!initialised(x))
        return -2;
    // A length in bytes: a two-byte character counts 2.
    return answer_long(rv, (t_atom_long)std::string(string_getptr(x->text)).size());
}

static t_max_err kvo_phrasekit_position_in_string(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!initialised(x))
        return -2;
    t_symbol *search;
    if (!sym_arg(ac, av, 0, &search))
        return -2;
    size_t at = std::string(string_getptr(x->text)).find(search->s_name);
    // A byte offset of the first occurrence, or -1 when there is none.
    return answer_long(rv, at == std::string::npos ? -1 : (t_atom_long)at);
}

static t_max_err kvo_phrasekit_substring(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!initialised(x))
        return -2;
    t_atom_long from, count;
    if (!long_arg(ac, av, 0, &from))
        return -2;
    std::string t = string_getptr(x->text);
    t_atom_long size = (t_atom_long)t.size();
    // from must index an existing byte, so empty text refuses every substring.
    if (from < 0 || from >= size) {
        object_error((t_object *)x, "Arg <from> out of range. Phrasekit doesn't count %ld characters",
                     (long)(from + 1));
        return -1;
    }
    // A missing count, or one past the end, takes the rest. Example: size 5, from 3, count 10
    // gives count 2.
    if (!long_arg(ac, av, 1, &count) || count > size - from)
        count = size - from;
    if (count < 0) {
        object_error((t_object *)x, "substring: a count of %ld characters can't be taken", (long)count);
        return -2;
    }
    // Widening to whole characters can make the answer longer than count bytes, and it can start
    // before from.
    return answer_text(rv, whole_chars(t, (size_t)from, (size_t)(from + count)));
}

static t_max_err phrasekit_item(t_phrasekit *x, long ac, t_atom *av, t_atom *rv, bool words)
{
    if (!initialised(x))
        return -2;
    t_atom_long n;
    if (!long_arg(ac, av, 0, &n))
        return -2;
    std::string item;
    // Fails for a negative number or for a number past the last item.
    if (!find_item(x, string_getptr(x->text), n, words, item)) {
        if (words)
            object_error((t_object *)x, "Arg <number> out of range. Phrasekit doesn't count %ld words", (long)n);
        else
            object_error((t_object *)x, "Arg <number> out of range. Phrasekit doesn't count %ld paragraphs",
                         (long)n);
        return -2;
    }
    return answer_text(rv, item);
}

static t_max_err kvo_phrasekit_paragraph(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    return phrasekit_item(x, ac, av, rv, false);
}

static t_max_err kvo_phrasekit_word(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    return phrasekit_item(x, ac, av, rv, true);
}

static t_max_err kvo_phrasekit_char(t_phrasekit *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!initialised(x))
        return -2;
    t_atom_long n;
    if (!long_arg(ac, av, 0, &n))
        return -2;
    std::string t = string_getptr(x->text);
    // n is a byte index; if it lands inside a multi-byte character, the whole character is
    // answered.
    if (n < 0 || n >= (t_atom_long)t.size()) {
        object_error((t_object *)x, "Arg <number> out of range.  Phrasekit doesn't count %ld characters", (long)n);
        return -2;
    }
    return answer_text(rv, whole_chars(t, (size_t)n, (size_t)n + 1));
}

KVO_EXPORT int main(void)
{
    // The optional symbol argument is the starting text.
    t_class *c = class_new("kvo.phrasekit", (method)kvo_phrasekit_new, (method)kvo_phrasekit_free,
                           sizeof(t_phrasekit), 0L, A_DEFSYM, 0);
    // "clear" and "set" answer nothing; every message registered with A_GIMMEBACK returns its
    // result through rv, and when it fails it reports -1 or -2 instead.
    class_addmethod(c, (method)kvo_phrasekit_clear, "clear", A_GIMME, 0);
    class_addmethod(c, (method)kvo_phrasekit_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)kvo_phrasekit_get, "get", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_append, "append", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_replace, "replace", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_chop, "chop", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_number_of_paragraphs, "numparagraphs", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_number_of_words, "numwords", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_number_of_chars, "numchars", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_position_in_string, "posninstring", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_substring, "substring", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_paragraph, "paragraph", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_word, "word", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_phrasekit_char, "char", A_GIMMEBACK, 0);
    // The separator is stored as a single char at its field offset and saved with the object, with
    // a minimum of 0.
    class_addattr(c, attr_offset_new("newline", gensym("char"), 0, 0L, 0L, calcoffset(t_phrasekit, newline)));
    class_attr_addattr_parse(c, "newline", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "newline", "min", gensym("long"), 0, "0");
    class_setflags(c, CLASS_FLAG_POLYGLOT);
    // Registered under "nobox": the object is made from code, not as a patcher box.
    class_register(gensym("nobox"), c);
    phrasekit_class = c;
    return 0;
}
