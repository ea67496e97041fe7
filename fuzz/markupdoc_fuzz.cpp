// The newer XML document layer and its resource-file layer: the input is an XML file, then (after a NUL byte)
// an atom path. The document is parsed from disk; every element operation walks the path, and the resources
// are read by the type and number the path's atoms give. Then the host's two ways of reading a file are held
// against each other: a file the host reads straight from the parser's events must read the same through
// libxml2's tree, the way a file with a document type declaration is read.
#include "fuzz_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kvo/xmltree.h"
#include "markupdoc/kvo.jxml-stash.h"

namespace {

// Reads the file into a new document; answers the error, and the document's text written back.
t_max_err read_back(const std::string &file, std::string &text)
{
    t_xmltree_document *doc = xmltree_document_new();
    t_atom a;
    atom_setsym(&a, gensym(file.c_str()));
    t_max_err err = xmltree_document_read(doc, &a);
    std::string out = file + ".back";
    atom_setsym(&a, gensym(out.c_str()));
    if (!err && !xmltree_document_write(doc, &a)) {
        std::ifstream in(out, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    xmltree_document_free(doc);
    return err;
}

// A file read straight, then with a document type declaration (which declares nothing) after its XML
// declaration: the same document or the same refusal.
void compare_reads(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    if (text.find("<!DOCTYPE") != std::string::npos || text.find('\0') != std::string::npos)
        return;
    std::string straight, declared;
    if (read_back(fuzz_file("straight.xml", data, size), straight))
        return;
    // Read, so an XML declaration at the start is whole and ends at its first "?>".
    size_t at = 0;
    if (text.compare(0, 5, "<?xml") == 0 && size > 5 && strchr(" \t\r\n", text[5]))
        at = text.find("?>") + 2;
    else if (size == 0 || !strchr("< \t\r\n", text[0]))
        return; // a byte order mark or another encoding: no ASCII text goes in front
    text.insert(at, "<!DOCTYPE r>");
    if (read_back(fuzz_file("declared.xml", (const uint8_t *)text.data(), text.size()), declared) ||
        declared != straight) {
        fprintf(stderr, "read straight:\n%s\nread through the tree:\n%s\n", straight.c_str(), declared.c_str());
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t xml = 0;
    std::vector<t_atom> path = fuzz_split(data, size, &xml, "resourcefile resource TEXT 1");
    std::string file = fuzz_file("input.xml", data, xml);
    t_kvo_jxmlfile *x = kvo_jxmlfile_new(fuzz_owner());
    if (!x)
        return 0;
    kvo_jxmlfile_do_document_read(x, file.c_str());
    long ac = (long)path.size();
    t_atom *av = path.data();
    for (const char *type : {"symbol", "int", "float"})
        for (long capacity : {1, 16}) {
            t_atom out[16];
            long count = capacity;
            if (!kvo_jxmlfile_get(x, ac, av, gensym(type), &count, out, 1))
                fuzz_free_blocks(out, count);
            count = capacity;
            if (!kvo_jxmlfile_getattr(x, ac, av, gensym(type), &count, out, 1))
                fuzz_free_blocks(out, count);
        }
    long n = 0;
    kvo_jxmlfile_count(x, ac, av, &n, 1);
    t_linklist *list = nullptr;
    long lac = ac;
    t_atom *lav = av;
    if (!kvo_jxmlfile_get_nodeset(x, &lac, &lav, &list, 1) && list)
        object_free(list);

    t_symbol *restype = sym_at(path, 2, "TEXT");
    long number = long_at(path, 3, 1);
    kvo_jxmlstash_count_resource(x, restype, &n, 1);
    for (long capacity : {1, 16}) {
        t_atom out[16];
        long count = capacity;
        if (!kvo_jxmlstash_get_resource(x, restype, number, gensym("symbol"), &count, out, 1))
            fuzz_free_blocks(out, count);
    }
    kvo_jxmlfile_setattr(x, ac, av, 1);
    kvo_jxmlfile_set(x, ac, av, 1);
    kvo_jxmlfile_removeattr(x, ac, av, 1);
    kvo_jxmlstash_remove_resource(x, restype, number, 1);
    kvo_jxmlfile_remove(x, ac, av, 1);
    kvo_jxmlfile_free(x);
    compare_reads(data, xml);
    fuzz_settle();
    return 0;
}
