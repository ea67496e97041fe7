// libxml2's own round trip of a file and its reading of a text with every entity substituted, for the tests
// and the markup document fuzz target to hold the host's reading and writing to.
#include <cstring>
#include <string>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include "xmlcheck.h"

namespace {

// Every read here keeps off the network and prints none of libxml2's errors or warnings; a failed
// read shows only as a null document.
const int QUIET = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Every external entity, general or parameter, reads as one comment: markup that stands in content and in a
// document type declaration alike, so a kept reference to one shows where it stood.
xmlParserInputPtr external_as_comment(const char *, const char *, xmlParserCtxtPtr ctxt)
{
    return xmlNewStringInputStream(ctxt, (const xmlChar *)"<!--external-->");
}

// Indents two spaces per level, so a node at depth 3 starts after six spaces; each call ends its
// line.
void line(int depth, const std::string &text, std::string &out)
{
    out.append((size_t)depth * 2, ' ');
    out += text;
    out += '\n';
}

std::string ns_text(xmlNsPtr ns) { return ns ? std::string(" {") + (const char *)ns->href + "}" : std::string(); }

std::string content(const xmlChar *s) { return s ? (const char *)s : ""; }

// An empty string counts as blank too, so a run of text that joins to nothing prints no line.
bool blank(const std::string &s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

void outline_nodes(xmlNodePtr first, int depth, std::string &out)
{
    std::string text;
    for (xmlNodePtr n = first; n; n = n->next) {
        // Adjacent text nodes are joined before printing: "a", "b", then an element give one line,
        // text "ab", and the buffer is cleared for the next run.
        if (n->type == XML_TEXT_NODE) {
            text += content(n->content);
            if (n->next && n->next->type == XML_TEXT_NODE)
                continue;
            if (!blank(text))
                line(depth, "text \"" + text + "\"", out);
            text.clear();
            continue;
        }
        switch (n->type) {
        case XML_ELEMENT_NODE: {
            // Written as prefix:name followed by the namespace URI in braces, e.g. element p:item
            // {urn:x}; an unprefixed element shows its URI alone.
            std::string s = "element " + std::string(n->ns && n->ns->prefix ? (const char *)n->ns->prefix : "") +
                            (n->ns && n->ns->prefix ? ":" : "") + (const char *)n->name + ns_text(n->ns);
            for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next)
                s += " xmlns" + (ns->prefix ? ":" + content(ns->prefix) : std::string()) + "=\"" +
                     content(ns->href) + "\"";
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                // The attribute's value as one string, its child nodes joined; libxml2 allocates
                // it, so it is freed once appended.
                xmlChar *v = xmlNodeGetContent((xmlNodePtr)a);
                s += " " + content(a->name) + ns_text(a->ns) + "=\"" + content(v) + "\"";
                xmlFree(v);
            }
            line(depth, s, out);
            // Children are outlined one level deeper, each sibling list joining its own adjacent
            // text.
            outline_nodes(n->children, depth + 1, out);
            break;
        }
        case XML_CDATA_SECTION_NODE:
            line(depth, "cdata \"" + content(n->content) + "\"", out);
            break;
        case XML_COMMENT_NODE:
            line(depth, "comment \"" + content(n->content) + "\"", out);
            break;
        case XML_PI_NODE:
            line(depth, "pi " + content(n->name) + " \"" + content(n->content) + "\"", out);
            break;
        case XML_ENTITY_REF_NODE:
            line(depth, "reference " + content(n->name), out);
            break;
        case XML_DTD_NODE: {
            xmlBufferPtr buf = xmlBufferCreate();
            // Dumped at level 0 without formatting, so the line holds the declaration as libxml2
            // writes it.
            xmlNodeDump(buf, n->doc, n, 0, 0);
            line(depth, "doctype " + content(xmlBufferContent(buf)), out);
            xmlBufferFree(buf);
            break;
        }
        // Node types not listed above add no line to the outline.
        default:
            break;
        }
    }
}

} // namespace

bool xmltree::libxml2_round_trip(const char *block, int size, std::string &out)
{
    xmlDocPtr doc = xmlReadMemory(block, size, "input.xml", nullptr, XML_PARSE_NOBLANKS | QUIET);
    if (!doc)
        return false;
    xmlChar *text = nullptr;
    int len = 0;
    // The dump owns its own buffer, so the document can be freed before the text is copied out.
    xmlDocDumpMemory(doc, &text, &len);
    xmlFreeDoc(doc);
    // A null text means the dump failed, and the round trip answers false as for an unreadable
    // input.
    if (!text)
        return false;
    out.assign((const char *)text, (size_t)len);
    xmlFree(text);
    return true;
}

namespace {

xmlDocPtr read_substituted(const std::string &text)
{
    xmlExternalEntityLoader loader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(external_as_comment);
    xmlDocPtr doc = xmlReadMemory(text.data(), (int)text.size(), "written.xml", nullptr,
                                  XML_PARSE_NOENT | XML_PARSE_NOBLANKS | QUIET);
    xmlSetExternalEntityLoader(loader);
    return doc;
}

// A namespace declaration libxml2 made up has no value at all (xmlSAX2StartElementNs, 2.9.14).
bool made_up_namespace(xmlNodePtr first)
{
    // Walks every element depth first; a declaration with a null href is the sign of one libxml2
    // made up.
    for (xmlNodePtr n = first; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next)
            if (!ns->href)
                return true;
        if (made_up_namespace(n->children))
            return true;
    }
    return false;
}

} // namespace

bool xmltree::substituted(const std::string &text, std::string &out)
{
    xmlDocPtr doc = read_substituted(text);
    if (!doc)
        return false;
    out.clear();
    outline_nodes(doc->children, 0, out);
    xmlFreeDoc(doc);
    return true;
}

bool xmltree::namespaces_found(const std::string &text)
{
    xmlDocPtr doc = read_substituted(text);
    // An unread text answers false through the short circuit, before its elements are walked.
    bool found = doc && !made_up_namespace(doc->children);
    xmlFreeDoc(doc);
    return found;
}
