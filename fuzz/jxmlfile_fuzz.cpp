// The XML library and its resource-file layer: the input is an XML file, then (after a NUL byte) an atom
// path. The document is parsed from disk, then read, counted and written through the path, its resources and
// menus are read by the type and numbers the path's atoms give, and resources of that type are set together
// from the path's atoms.
#include "fuzz_support.h"

#include "kvo.jxml-stash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t xml = 0;
    std::vector<t_atom> path = fuzz_split(data, size, &xml, "resource TEXT 1");
    fuzz_file("input.xml", data, xml);
    t_jxmlfile *x = jxmlfile_new(fuzz_owner());
    if (x && jxmlfile_load(x, "input.xml", fuzz_path())) {
        critical_enter(0);
        for (const char *type : {"symbol", "int", "float"})
            for (short capacity : {1, 16}) {
                t_atom out[16];
                short count = capacity;
                if (!jxmlfile_get(x, (long)path.size(), path.data(), gensym(type), &count, out, 1))
                    fuzz_free_blocks(out, count);
            }
        long n = 0;
        jxmlfile_count(x, (long)path.size(), path.data(), &n, 1);
        char xpath[JXMLFILE_XPATH_SIZE] = "";
        std::vector<t_atom> rest = path;
        long ac = (long)rest.size();
        t_atom *av = rest.data();
        jxmlfile_to_xmlXPath(&ac, &av, xpath);

        t_symbol *restype = sym_at(path, 1, "TEXT");
        long number = long_at(path, 2, 1);
        jxmlstash_count_resource(x, restype, &n, 1);
        for (short capacity : {1, 16}) {
            t_atom out[16];
            short count = capacity;
            if (!jxmlstash_get_resource(x, restype, number, gensym("symbol"), &count, out, 1))
                fuzz_free_blocks(out, count);
            count = capacity;
            if (!jxmlstash_get_menutitle(x, number, gensym("symbol"), &count, out, 1))
                fuzz_free_blocks(out, count);
            count = capacity;
            if (!jxmlstash_get_menuitem(x, number, long_at(path, 3, 1), gensym("symbol"), &count, out, 1, 1))
                fuzz_free_blocks(out, count);
        }
        jxmlstash_count_menuitems(x, number, &n, 1);
        jxmlfile_set(x, (long)path.size(), path.data(), 1);
        // Resources of the type set together, as a list's write sets them, over what the file holds.
        for (char binary : {0, 1})
            jxmlfile_set_resources(x, restype, 4, binary, [](void *arg, long i, t_atom *out) -> long {
                const std::vector<t_atom> &p = *(const std::vector<t_atom> *)arg;
                if (p.empty() || i == 2)
                    return 1;
                *out = p[(size_t)i % p.size()];
                return 0;
            }, (void *)&path);
        critical_exit(0);
    }
    jxmlfile_free(x);
    fuzz_settle();
    return 0;
}
