// The host string: a growable text in an object of the "nobox" class "string".
#include <string>

#include "internal.h"

struct _string {
    t_object ob;
    std::string *text;
};

static void string_free(t_string *x) { delete x->text; }

static t_class *string_class()
{
    static t_class *c = kvo_host::host_internal_class("string", sizeof(t_string), (method)string_free);
    return c;
}

t_string *string_new(const char *text)
{
    t_string *x = (t_string *)object_alloc(string_class());
    x->text = new std::string(text ? text : "");
    return x;
}

const char *string_getptr(t_string *x) { return object_isvalid(x) ? x->text->c_str() : ""; }

void string_append(t_string *x, const char *text)
{
    if (object_isvalid(x) && text)
        x->text->append(text);
}

void string_chop(t_string *x, long n)
{
    if (!object_isvalid(x) || n <= 0)
        return;
    std::string &s = *x->text;
    size_t keep = (size_t)n >= s.size() ? 0 : s.size() - (size_t)n;
    // A continuation byte at the cut belongs to a character that started before it.
    while (keep > 0 && ((unsigned char)s[keep] & 0xC0) == 0x80)
        keep--;
    s.resize(keep);
}
