// Bundles are loaded on first use, their entry runs once, and each keeps its own module state.
#include <dlfcn.h>

#include "testsupport.h"

using V = std::vector<std::string>;

TEST_F(HostTest, EachBundleKeepsItsOwnCopyOfASharedModule)
{
    void *a = make("test.counta");
    void *b = make("test.countb");
    void *a2 = make("test.counta");
    ASSERT_TRUE(a && b && a2);
    Tap ta(a), tb(b), ta2(a2);
    send(a, "bang");
    send(a2, "bang");
    send(a, "bang");
    send(b, "bang");
    // Both objects of test.counta share one counter, so the bangs to a, a2 and a give 1, 2 and 3,
    // while b's bundle keeps its own counter and starts at 1.
    EXPECT_EQ(ta.at(0), (V{"int 1", "int 3"}));
    EXPECT_EQ(ta2.at(0), (V{"int 2"}));
    EXPECT_EQ(tb.at(0), (V{"int 1"}));
    for (void *o : {a, b, a2})
        object_free(o);
}

TEST_F(HostTest, OnlyTheEntryIsExported)
{
    std::string lib = std::string(KVO_TEST_BUNDLE_DIR) + "/test.counta.bundle/test.counta.so";
    // The bundle's library is opened straight from its folder, apart from the host's loading, so
    // only its exported symbols can be looked up.
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_NE(dlsym(h, "ext_main"), nullptr);
    // The fixture's counter function is hidden under its plain C name and under its C++ mangled
    // name alike.
    EXPECT_EQ(dlsym(h, "fixture_counter_next"), nullptr);
    EXPECT_EQ(dlsym(h, "_Z20fixture_counter_nextv"), nullptr);
    dlclose(h);
}

TEST_F(HostTest, UnknownClassesMakeNoObject)
{
    EXPECT_EQ(make("kvo.nosuchthing"), nullptr);
    EXPECT_NE(host_load_class(gensym("kvo.nosuchthing")), MAX_ERR_NONE);
    // A class name holding a relative path also makes no object.
    EXPECT_EQ(make("../kvo.list"), nullptr);
}

TEST_F(HostTest, ResourceFolderOfTheLoadingBundle)
{
    void *a = make("test.counta");
    t_bundle *b = class_bundle(((t_object *)a)->o_class);
    ASSERT_NE(b, nullptr);
    // The resource folder is the Resources folder inside the bundle that defined the object's
    // class.
    EXPECT_EQ(std::string(bundle_resource_folder(b)),
              std::string(KVO_TEST_BUNDLE_DIR) + "/test.counta.bundle/Resources");
    object_free(a);
}
