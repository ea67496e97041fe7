// Public calls that read an object's record, made on the main thread with nothing held while the scheduler thread
// frees the object: each answers as for a live object until the free has begun and as for none after, and reads
// nothing the free deletes (the sanitizer builds report a read of freed memory, or one unordered with the free).
#include <atomic>
#include <string>
#include <thread>

#include "kvo/audio.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "kvo/ui.h"
#include "testsupport.h"

namespace {

// An object with an outlet and a proxy inlet, and a method.
struct t_read {
    t_object ob;
};

t_class *read_class;

void read_bang(t_read *) {}

void *new_read()
{
    if (!read_class) {
        read_class = class_new("test.reads", 0L, 0L, sizeof(t_read), 0L, 0);
        class_addmethod(read_class, (method)read_bang, "bang", 0);
        class_register(gensym("nobox"), read_class);
    }
    t_read *x = (t_read *)object_alloc(read_class);
    outlet_new(x, nullptr);
    proxy_new(x, 1, nullptr);
    return x;
}

// A signal object with two inlets, for the spectral processor to take frames into.
struct t_readsig {
    t_pxobject ob;
};

t_class *readsig_class;

void *new_readsig()
{
    if (!readsig_class) {
        readsig_class = class_new("test.reads~", 0L, (method)z_dsp_free, sizeof(t_readsig), 0L, 0);
        class_dspinit(readsig_class);
        class_register(gensym("nobox"), readsig_class);
    }
    t_readsig *x = (t_readsig *)object_alloc(readsig_class);
    z_dsp_setup(&x->ob, 2);
    return x;
}

// The object a spectral processor's inner objects ask about it: bound to "__pfft~__" while they are made.
void *processor_object(t_pfft *p)
{
    pfft_enter(p);
    void *x = gensym("__pfft~__")->s_thing;
    pfft_leave(p);
    return x;
}

// The processor a signal object is chosen as an input of: made once, kept to the end.
t_pfft *taking_processor()
{
    static t_pfft *p = pfft_new(16, 2, 0, 44100);
    return p;
}

// What a call reads: an object of test.reads, a patcher, a patcher's patching view, which goes in its patcher's
// free, a spectral processor's object (freed with the processor) or a signal object.
enum Of { OBJECT, PATCHER, VIEW, PROCESSOR, SIGNAL };

// A public call that reads a record: true while it answers as for the live object it reads.
struct Read {
    const char *call;
    Of of;
    bool (*answers)(void *x);
};

const Read READS[] = {
    {"object_classname", OBJECT, [](void *x) { return object_classname(x) == gensym("test.reads"); }},
    {"zgetfn", OBJECT, [](void *x) { return zgetfn(x, gensym("bang")) == (method)read_bang; }},
    {"object_outlet_count", OBJECT, [](void *x) { return object_outlet_count(x) == 1; }},
    {"object_outlet", OBJECT, [](void *x) { return object_outlet(x, 0) != nullptr; }},
    {"object_inlet_count", OBJECT, [](void *x) { return object_inlet_count(x) == 2; }},
    {"patcher_getdirty", PATCHER, [](void *p) { return patcher_getdirty((t_patcher *)p) == 1; }},
    {"patcherview_get_locked", VIEW, [](void *v) { return patcherview_get_locked((t_object *)v) == 1; }},
    {"patcherview_get_patcher", VIEW, [](void *v) { return patcherview_get_patcher((t_object *)v) != nullptr; }},
    {"pfft_getinfo", PROCESSOR,
     [](void *x) {
         long size = 0;
         short full = -1;
         return pfft_getinfo(x, &size, &full) == MAX_ERR_NONE && size == 16 && full == 0;
     }},
    {"pfft_input", SIGNAL, [](void *x) { return pfft_input(taking_processor(), PFFT_PHASE, x, 1) == MAX_ERR_NONE; }},
};

} // namespace

class ReadsThreadsTest : public HostTest {};

TEST_F(ReadsThreadsTest, RecordsReadWhileTheSchedulerThreadFreesTheirObject)
{
    for (const Read &r : READS) {
        SCOPED_TRACE(r.call);
        std::atomic<void *> handed{nullptr};
        long reads = 0;
        while_sched_loops(
            [&] {
                void *x = handed.exchange(nullptr);
                if (!x)
                    return;
                if (r.of == PATCHER || r.of == VIEW)
                    patcher_free((t_patcher *)x);
                else if (r.of == PROCESSOR)
                    pfft_free((t_pfft *)x);
                else
                    object_free(x);
            },
            [&](int) {
                void *freed = r.of == OBJECT    ? new_read()
                              : r.of == SIGNAL    ? new_readsig()
                              : r.of == PROCESSOR ? (void *)pfft_new(16, 2, 0, 44100)
                                                  : (void *)patcher_new(),
                     *read = freed;
                if (r.of == PATCHER)
                    patcher_setdirty((t_patcher *)freed, 1);
                if (r.of == VIEW) {
                    read = host_patcher_view((t_object *)freed, 0);
                    host_view_set_locked((t_object *)read, 1);
                }
                if (r.of == PROCESSOR)
                    read = processor_object((t_pfft *)freed);
                ASSERT_TRUE(r.answers(read));
                handed = freed;
                // Read until the free has begun: a patcher's views go in its free.
                while (r.answers(read))
                    reads++;
                while (handed.load())
                    std::this_thread::yield();
            },
            300);
        EXPECT_GT(reads, 0);
    }
}
