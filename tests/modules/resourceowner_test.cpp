// The "root" and "xmlpath" attributes the resource-owner module installs: read and written in the record of
// either XML layer through the pointer the object keeps, and refused with JXML_BADARG when the object has no
// record (its memory was short when it was made).
#include "testsupport.h"

#include "kvo.jxmlfile.h"
#include "kvo.resourceowner.h"
#include "markupdoc/kvo.jxmlfile.h"

namespace {

/* The record pointer after another field, so the offset given is the one used. */
struct t_older {
    t_object ob;
    long other;
    t_jxmlfile *doc;
};
// The newer layer's record pointer sits right after the object header, unlike t_older's.
struct t_newer {
    t_object ob;
    t_kvo_jxmlfile *doc;
};

// The classes are made on the first SetUp only and are shared by every later test.
t_class *older_class, *newer_class;

void *older_new() { return object_alloc(older_class); }
void *newer_new() { return object_alloc(newer_class); }

class ResourceOwnerTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!older_class) {
            older_class = class_new("test.olderowner", (method)older_new, nullptr, sizeof(t_older), nullptr, 0);
            // Each class is given the record pointer's offset, its layer's attribute table, and
            // the defaults for root and a two-word xmlpath. The first test checks that these
            // defaults reach the attributes.
            kvo_resourceowner_docattrs(older_class, calcoffset(t_older, doc), &jxmlfile_attrs, "resourcefile",
                                       "resource image");
            class_register(gensym("nobox"), older_class);
            newer_class = class_new("test.newerowner", (method)newer_new, nullptr, sizeof(t_newer), nullptr, 0);
            kvo_resourceowner_docattrs(newer_class, calcoffset(t_newer, doc), &kvo_jxmlfile_attrs, "quorvane",
                                       "resource");
            class_register(gensym("nobox"), newer_class);
        }
        older = (t_older *)object_new_typed(gensym("nobox"), gensym("test.olderowner"), 0, nullptr);
        newer = (t_newer *)object_new_typed(gensym("nobox"), gensym("test.newerowner"), 0, nullptr);
        // Both objects start with no record; each test decides whether to make one.
        ASSERT_TRUE(older && newer);
    }
    void TearDown() override
    {
        // TearDown frees whatever record a test left behind.
        jxmlfile_free(older->doc);
        kvo_jxmlfile_free(newer->doc);
        object_free(older);
        object_free(newer);
        HostTest::TearDown();
    }
    t_older *older = nullptr;
    t_newer *newer = nullptr;
};

// value reads an attribute through its getter and returns its atoms as text, such as "box menu"
// for a two-item xmlpath. On an error it gives "" and leaves the code in err.
std::string value(void *x, const char *attr, t_max_err *err)
{
    long ac = 0;
    t_atom *av = nullptr;
    *err = object_attr_getvalueof(x, gensym(attr), &ac, &av);
    std::string s = *err ? "" : text_of(ac, av);
    sysmem_freeptr(av);
    return s;
}

} // namespace

TEST_F(ResourceOwnerTest, AttributesAreSavedInTheirCategoryWithTheDefaultsGiven)
{
    struct {
        t_class *c;
        const char *attr, *key, *value;
    } cases[] = {
        {older_class, "root", "default", "resourcefile"}, {older_class, "xmlpath", "default", "resource image"},
        {newer_class, "root", "default", "quorvane"},     {newer_class, "xmlpath", "default", "resource"},
        {older_class, "root", "save", "1"},               {newer_class, "xmlpath", "save", "1"},
        {older_class, "xmlpath", "category", "Resourcefile"}, {newer_class, "root", "category", "Resourcefile"},
    };
    for (auto &c : cases)
        EXPECT_EQ(class_attrattr(c.c, c.attr, c.key), c.value) << c.attr << " " << c.key;
}

TEST_F(ResourceOwnerTest, EitherLayersRecordIsReadAndWrittenAndNoRecordIsABadArgument)
{
    struct Owner {
        t_object *x;
        t_symbol **root, **xmlpath;
    };
    older->doc = jxmlfile_new(&older->ob);
    newer->doc = kvo_jxmlfile_new(&newer->ob);
    ASSERT_TRUE(older->doc && newer->doc);
    // Owner keeps pointers into each record, so a write through an attribute can be checked in the
    // record itself. xmlpath is an array, so its first element's address is taken without &.
    Owner owners[] = {{&older->ob, &older->doc->root, older->doc->xmlpath},
                      {&newer->ob, &newer->doc->root, newer->doc->xmlpath}};
    for (const Owner &o : owners) {
        t_max_err err = 0;
        EXPECT_EQ(value(o.x, "root", &err), "resourcefile") << "the record's own value, not the attribute default";
        EXPECT_EQ(err, JXML_OK);
        EXPECT_EQ(object_attr_setsym(o.x, gensym("root"), gensym("quorvane")), JXML_OK);
        EXPECT_EQ(*o.root, gensym("quorvane"));
        t_atom two[2];
        atom_setsym(&two[0], gensym("box"));
        atom_setsym(&two[1], gensym("menu"));
        EXPECT_EQ(object_attr_setvalueof(o.x, gensym("xmlpath"), 2, two), JXML_OK);
        EXPECT_EQ(o.xmlpath[0], gensym("box"));
        EXPECT_EQ(value(o.x, "xmlpath", &err), "box menu");
    }
    // After freeing, the pointers are nulled, which puts each object in the state of one whose
    // record was never made.
    jxmlfile_free(older->doc);
    kvo_jxmlfile_free(newer->doc);
    older->doc = nullptr;
    newer->doc = nullptr;
    for (t_object *x : {&older->ob, &newer->ob}) {
        t_max_err err = 0;
        // Only the error code matters here; the returned text is ignored.
        value(x, "root", &err);
        EXPECT_EQ(err, JXML_BADARG);
        value(x, "xmlpath", &err);
        EXPECT_EQ(err, JXML_BADARG);
        EXPECT_EQ(object_attr_setsym(x, gensym("root"), gensym("quorvane")), JXML_BADARG);
        t_atom one;
        atom_setsym(&one, gensym("box"));
        // A list written to xmlpath with no record is refused in the same way as a single symbol
        // written to root.
        EXPECT_EQ(object_attr_setvalueof(x, gensym("xmlpath"), 1, &one), JXML_BADARG);
    }
}
