// The newer XML document layer and its resource-file layer: the input is an XML file, then (after a NUL byte)
// an atom path. The document is parsed from disk; every element operation walks the path, and the resources
// are read by the type and number the path's atoms give. Then the host's two ways of reading a file are held
// against each other: a file the host reads straight from the parser's events must read the same through
// libxml2's tree, the way a file with a document type declaration is read (tests/host/xmltree_read_test.cpp
// does the same over the project's files and a generated set). And what each way read, written by the host,
// is held against libxml2's own round trip of the file: read again by libxml2 with every entity substituted,
// both make the same nodes.
#include "fuzz_support.h"

#include <climits>
#include <cstdlib>

#include "../host/src/xmltree/xmlcheck.h"
#include "../host/src/xmltree/xmlread.h"
#include "kvo/xmltree.h"
#include "markupdoc/kvo.jxml-stash.h"

namespace {

// What one way read, written by the host, against what libxml2 makes of its own round trip of the file with
// every entity substituted (`expected`). A read the host refused (its entity budget, its nesting limit) has
// nothing to compare.
void compare_written(const char *way, const xmltree::Read &r, const std::string &expected)
{
    std::string ours, got;
    if (r.nodes.empty())
        return;
    if (!xmltree::written(r, ours) || !xmltree::substituted(ours, got) || got != expected) {
        fprintf(stderr, "read %s and written:\n%s\nread again:\n%s\nlibxml2's own, read again:\n%s\n", way,
                ours.c_str(), got.c_str(), expected.c_str());
        abort();
    }
}

// The host's two ways of reading a file, on the same bytes: the same nodes or the same refusal. A file with a
// document type declaration is read only through libxml2's tree. A file whose round trip libxml2 does not read
// again (it writes a namespace declaration's value unescaped), or reads without the namespaces an entity's
// elements have where it is used, gives nothing to compare the written text with.
void compare_reads(const uint8_t *data, size_t size)
{
    if (size > INT_MAX)
        return;
    t_xmltree_document *doc = xmltree_document_new();
    xmltree::Read events, tree;
    bool doctype = false;
    t_max_err eerr = xmltree::read_events((const char *)data, (int)size, doc, events, doctype);
    t_max_err terr = xmltree::read_tree((const char *)data, (int)size, "input.xml", doc, tree);
    if (!doctype) {
        std::string straight = xmltree::outline(events), through = xmltree::outline(tree);
        if (eerr != terr || straight != through) {
            fprintf(stderr, "read straight (%d):\n%s\nread through the tree (%d):\n%s\n", (int)eerr,
                    straight.c_str(), (int)terr, through.c_str());
            abort();
        }
    }
    // A file refused for what its entities bring in is not handed to libxml2's own round trip either, which
    // never ends on some whose parameter entities multiply.
    std::string theirs, expected;
    if (terr != MAX_ERR_OUT_OF_MEM && xmltree::libxml2_round_trip((const char *)data, (int)size, theirs) &&
        xmltree::substituted(theirs, expected) && xmltree::namespaces_found(theirs)) {
        compare_written("through the tree", tree, expected);
        if (!doctype)
            compare_written("straight from the events", events, expected);
    }
    xmltree::free_nodes(events);
    xmltree::free_nodes(tree);
    xmltree_document_free(doc);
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
