// Symbols and atoms.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "internal.h"

namespace {

// The symbols: looked up without a lock (interning an existing name is the common case, on every path that names
// a message), added under one. The index is open addressing over the names' hashes, at most half full; when it
// fills it is rebuilt into a new one that replaces it, and the old one is kept (never freed) so a reader still
// probing it reads valid memory. A slot's hash is written before its symbol is published.
struct SymbolIndex {
    size_t mask;
    std::atomic<t_symbol *> *slots;
    size_t *hashes;
};

struct SymbolTable {
    std::mutex lock; // adding symbols
    std::deque<t_symbol> store;      // stable addresses
    std::deque<std::string> names;   // stable texts
    std::atomic<SymbolIndex *> index{nullptr};
    std::vector<SymbolIndex *> retired;
    size_t count = 0;
};

size_t name_hash(const char *name)
{
    uint64_t h = 0xcbf29ce484222325ULL; // FNV-1a
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        h = (h ^ *p) * 0x100000001b3ULL;
    return (size_t)h;
}

SymbolIndex *new_index(size_t capacity)
{
    SymbolIndex *ix = new SymbolIndex{capacity - 1, new std::atomic<t_symbol *>[capacity], new size_t[capacity]()};
    for (size_t i = 0; i < capacity; i++)
        ix->slots[i].store(nullptr, std::memory_order_relaxed);
    return ix;
}

t_symbol *find(const SymbolIndex *ix, const char *name, size_t h)
{
    for (size_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
        t_symbol *s = ix->slots[i].load(std::memory_order_acquire);
        if (!s)
            return nullptr;
        if (ix->hashes[i] == h && strcmp(s->s_name, name) == 0)
            return s;
    }
}

void place(SymbolIndex *ix, t_symbol *s, size_t h)
{
    size_t i = h & ix->mask;
    while (ix->slots[i].load(std::memory_order_relaxed))
        i = (i + 1) & ix->mask;
    ix->hashes[i] = h;
    ix->slots[i].store(s, std::memory_order_release);
}

// Under the table's lock.
void add(SymbolTable &t, t_symbol *s)
{
    SymbolIndex *ix = t.index.load(std::memory_order_relaxed);
    if (2 * (t.count + 1) > ix->mask + 1) {
        SymbolIndex *bigger = new_index(2 * (ix->mask + 1));
        for (size_t i = 0; i <= ix->mask; i++)
            if (t_symbol *old = ix->slots[i].load(std::memory_order_relaxed))
                place(bigger, old, ix->hashes[i]);
        t.index.store(bigger, std::memory_order_release);
        t.retired.push_back(ix);
        ix = bigger;
    }
    place(ix, s, name_hash(s->s_name));
    t.count++;
}

SymbolTable &table()
{
    static SymbolTable *t = [] {
        SymbolTable *t = new SymbolTable; // immortal: symbols outlive every static destructor
        t->index.store(new_index(1024), std::memory_order_relaxed);
        for (t_symbol &s : kvo_host::standard_symbols)
            add(*t, &s);
        return t;
    }();
    return *t;
}

} // namespace

namespace {

// The symbol of a name not found without the lock: found under it, or made from the text, which is kept.
t_symbol *intern(SymbolTable &t, std::string &&name, size_t h)
{
    std::lock_guard<std::mutex> g(t.lock);
    if (t_symbol *s = find(t.index.load(std::memory_order_relaxed), name.c_str(), h))
        return s;
    t.names.push_back(std::move(name));
    t.store.push_back(t_symbol{t.names.back().c_str(), nullptr});
    add(t, &t.store.back());
    return &t.store.back();
}

// What each thing bound to a symbol is bound to: noted as a binding is written (a symbol bound to it since, or
// bound again, stays listed and is checked at the free), so a free clears its symbols without walking the table.
struct Bindings {
    std::mutex lock; // only the index: taken under the critical region, and nothing is taken under it
    std::unordered_map<const void *, std::vector<t_symbol *>> of;
};

Bindings &bindings()
{
    static Bindings *b = new Bindings; // immortal, as the symbols are
    return *b;
}

} // namespace

t_symbol *gensym(const char *name)
{
    if (!name)
        name = "";
    SymbolTable &t = table();
    const size_t h = name_hash(name);
    if (t_symbol *s = find(t.index.load(std::memory_order_acquire), name, h))
        return s;
    return intern(t, name, h);
}

t_symbol *gensym_fill(long length, void (*fill)(char *text, long length, void *arg), void *arg)
{
    std::string name(length > 0 ? (size_t)length : 0, '\0');
    if (fill && length > 0)
        fill(&name[0], length, arg);
    name.resize(strlen(name.c_str())); // a zero written by fill ends the name, as it would for gensym
    SymbolTable &t = table();
    const size_t h = name_hash(name.c_str());
    if (t_symbol *s = find(t.index.load(std::memory_order_acquire), name.c_str(), h))
        return s;
    return intern(t, std::move(name), h);
}

void symbol_notebinding(t_symbol *s, void *thing)
{
    Bindings &b = bindings();
    std::lock_guard<std::mutex> g(b.lock);
    std::vector<t_symbol *> &bound = b.of[thing];
    if (std::find(bound.begin(), bound.end(), s) == bound.end())
        bound.push_back(s);
}

t_symbol *symbol_empty(void)
{
    static t_symbol *e = gensym("");
    return e;
}

void common_symbols_init(void)
{
    static const char *common[] = {"bang", "int", "float", "list", "symbol", "anything", "assist", "notify",
                                   "attr_modified", "free", "box", "nobox", "signal", "patching_rect",
                                   "presentation_rect", "getname", "#X", "#P"};
    for (const char *n : common)
        gensym(n);
}

namespace kvo_host {

t_symbol *sym(const char *name) { return gensym(name); }

t_symbol standard_symbols[SYM_STANDARD] = {{"bang", nullptr},   {"int", nullptr},    {"float", nullptr},
                                           {"list", nullptr},   {"symbol", nullptr}, {"anything", nullptr}};

// Bindings are written and read inside the critical region, so a free on the scheduler thread clears them while
// the main thread binds "#X" to a new box. Called once the free has stopped waiting for other threads, so holding
// the region here waits for nobody who waits for this thread.
void symbols_unbind(void *x)
{
    kvo_critical region;
    std::vector<t_symbol *> bound;
    {
        Bindings &b = bindings();
        std::lock_guard<std::mutex> g(b.lock);
        auto it = b.of.find(x);
        if (it == b.of.end())
            return;
        bound.swap(it->second);
        b.of.erase(it);
    }
    for (t_symbol *s : bound)
        if (s->s_thing == x)
            s->s_thing = nullptr;
}

std::string format_float(double v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

} // namespace kvo_host

long atom_gettype(const t_atom *a) { return a ? (long)a->a_type : (long)A_NOTHING; }

t_atom_long atom_getlong(const t_atom *a)
{
    if (!a)
        return 0;
    switch (a->a_type) {
    case A_LONG:
        return a->a_w.w_long;
    case A_FLOAT: {
        double v = a->a_w.w_float;
        if (std::isnan(v))
            return 0;
        if (v >= 9.2233720368547758e18)
            return INT64_MAX;
        if (v <= -9.2233720368547758e18)
            return INT64_MIN;
        return (t_atom_long)v;
    }
    default:
        return 0;
    }
}

t_atom_float atom_getfloat(const t_atom *a)
{
    if (!a)
        return 0;
    switch (a->a_type) {
    case A_LONG:
        return (double)a->a_w.w_long;
    case A_FLOAT:
        return a->a_w.w_float;
    default:
        return 0;
    }
}

t_symbol *atom_getsym(const t_atom *a)
{
    if (a && a->a_type == A_SYM && a->a_w.w_sym)
        return a->a_w.w_sym;
    return symbol_empty();
}

void *atom_getobj(const t_atom *a) { return (a && a->a_type == A_OBJ) ? a->a_w.w_obj : nullptr; }

t_max_err atom_setlong(t_atom *a, t_atom_long v)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_LONG;
    a->a_w.w_long = v;
    return MAX_ERR_NONE;
}

t_max_err atom_setfloat(t_atom *a, double v)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_FLOAT;
    a->a_w.w_float = v;
    return MAX_ERR_NONE;
}

t_max_err atom_setsym(t_atom *a, t_symbol *s)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_SYM;
    a->a_w.w_sym = s ? s : symbol_empty();
    return MAX_ERR_NONE;
}

t_max_err atom_setobj(t_atom *a, void *o)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_OBJ;
    a->a_w.w_obj = o;
    return MAX_ERR_NONE;
}

t_max_err atom_alloc(long *ac, t_atom **av, char *alloc) { return atom_alloc_array(1, ac, av, alloc); }

t_max_err atom_alloc_array(long minsize, long *ac, t_atom **av, char *alloc)
{
    if (!ac || !av || minsize < 0)
        return MAX_ERR_INVALID_PTR;
    if (alloc)
        *alloc = 0;
    if (*av && *ac >= minsize) {
        *ac = minsize;
        return MAX_ERR_NONE;
    }
    t_atom *a = (t_atom *)sysmem_newptrclear((long)(sizeof(t_atom) * (size_t)(minsize ? minsize : 1)));
    if (!a)
        return MAX_ERR_OUT_OF_MEM;
    *av = a;
    *ac = minsize;
    if (alloc)
        *alloc = 1;
    return MAX_ERR_NONE;
}

namespace {

bool parse_long(const std::string &t, t_atom_long *out)
{
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i >= t.size())
        return false;
    for (size_t k = i; k < t.size(); k++)
        if (t[k] < '0' || t[k] > '9')
            return false;
    const char *b = t.c_str() + (t[0] == '+' ? 1 : 0);
    auto r = std::from_chars(b, t.c_str() + t.size(), *out);
    return r.ec == std::errc() && r.ptr == t.c_str() + t.size();
}

bool parse_double(const std::string &t, double *out)
{
    if (t.find_first_of(".eE") == std::string::npos)
        return false;
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    bool digits = false;
    for (size_t k = i; k < t.size(); k++) {
        char c = t[k];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-')
            return false;
    }
    if (!digits)
        return false;
    const char *b = t.c_str() + (t[0] == '+' ? 1 : 0);
    auto r = std::from_chars(b, t.c_str() + t.size(), *out);
    return r.ec == std::errc() && r.ptr == t.c_str() + t.size();
}

} // namespace

t_max_err atom_setparse(long *ac, t_atom **av, const char *text)
{
    if (!ac || !av)
        return MAX_ERR_INVALID_PTR;
    std::vector<t_atom> out;
    const char *p = text ? text : "";
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            p++;
        if (!*p)
            break;
        t_atom a;
        if (*p == ',') {
            atom_setsym(&a, gensym(","));
            out.push_back(a);
            p++;
            continue;
        }
        std::string tok;
        bool quoted = false;
        if (*p == '"') {
            quoted = true;
            p++;
            while (*p && *p != '"') {
                if (*p == '\\' && p[1])
                    p++;
                tok += *p++;
            }
            if (*p == '"')
                p++;
        } else {
            while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ',') {
                if (*p == '\\' && p[1])
                    p++;
                tok += *p++;
            }
        }
        t_atom_long l;
        double d;
        if (!quoted && parse_long(tok, &l))
            atom_setlong(&a, l);
        else if (!quoted && parse_double(tok, &d))
            atom_setfloat(&a, d);
        else
            atom_setsym(&a, gensym(tok.c_str()));
        out.push_back(a);
    }
    if (!*av || *ac < (long)out.size()) {
        *av = (t_atom *)sysmem_newptrclear((long)(sizeof(t_atom) * (out.empty() ? 1 : out.size())));
        if (!*av)
            return MAX_ERR_OUT_OF_MEM;
    }
    for (size_t i = 0; i < out.size(); i++)
        (*av)[i] = out[i];
    *ac = (long)out.size();
    return MAX_ERR_NONE;
}

void atoms_puttext(long ac, const t_atom *av, void (*put)(const char *text, size_t length, void *arg), void *arg)
{
    auto text = [&](const std::string &s) { put(s.data(), s.size(), arg); };
    for (long i = 0; i < ac; i++) {
        if (i)
            put(" ", 1, arg);
        const t_atom &a = av[i];
        switch (a.a_type) {
        case A_LONG:
            text(std::to_string(a.a_w.w_long));
            break;
        case A_FLOAT:
            text(kvo_host::format_float(a.a_w.w_float));
            break;
        case A_SYM: {
            const char *n = a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
            bool quote = !*n || strpbrk(n, " \t\n\r\"") != nullptr;
            if (quote) {
                std::string s = "\"";
                for (const char *c = n; *c; c++) {
                    if (*c == '"' || *c == '\\')
                        s += '\\';
                    s += *c;
                }
                text(s + '"');
            } else {
                put(n, strlen(n), arg);
            }
            break;
        }
        case A_OBJ:
            put("<object>", 8, arg);
            break;
        default:
            put("<none>", 6, arg);
        }
    }
}

char *atoms_totext(long ac, const t_atom *av)
{
    std::string s;
    atoms_puttext(ac, av, [](const char *text, size_t length, void *arg) { ((std::string *)arg)->append(text, length); },
                  &s);
    char *r = sysmem_newptr((long)s.size() + 1);
    memcpy(r, s.c_str(), s.size() + 1);
    return r;
}
