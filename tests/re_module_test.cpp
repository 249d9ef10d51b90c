// The re module: its shared object loads with every symbol resolved
// against the interpreter's exported interface, and exports exactly its
// engine table and boot function, the table holding the module's own
// operations rather than the built-in engine's.
#include "tq_test.h"

#include <dlfcn.h>

#include <string>

namespace {

TEST(ReModule, LoadsAgainstTheExportedInterfaceOnly)
{
    const std::string path = std::string(TARQ_BINARY_DIR) + "/lib/auto/re/re.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << dlerror();
    auto *eng = static_cast<const reg_engine *>(dlsym(h, "my_reg_engine"));
    ASSERT_NE(nullptr, eng);
    EXPECT_NE(nullptr, dlsym(h, "boot_re"));
    // the engine's own functions stay inside the module
    EXPECT_EQ(nullptr, dlsym(h, "my_re_compile"));
    EXPECT_EQ(nullptr, dlsym(h, "my_regprop"));
    const void *const slots[] = {
        (void *)eng->compile,      (void *)eng->exec,          (void *)eng->intuit_start,
        (void *)eng->intuit_string, (void *)eng->free,          (void *)eng->numbered_buff_fetch,
        (void *)eng->numbered_buff_store, (void *)eng->numbered_buff_length, (void *)eng->named_buff,
        (void *)eng->named_buff_iter, (void *)eng->qr_package,
    };
    const void *const core_slots[] = {
        (void *)TQ_core_reg_engine.compile, (void *)TQ_core_reg_engine.exec,
        (void *)TQ_core_reg_engine.intuit_start, (void *)TQ_core_reg_engine.intuit_string,
        (void *)TQ_core_reg_engine.free, (void *)TQ_core_reg_engine.numbered_buff_fetch,
        (void *)TQ_core_reg_engine.numbered_buff_store, (void *)TQ_core_reg_engine.numbered_buff_length,
        (void *)TQ_core_reg_engine.named_buff, (void *)TQ_core_reg_engine.named_buff_iter,
        (void *)TQ_core_reg_engine.qr_package,
    };
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; i++) {
        EXPECT_NE(nullptr, slots[i]) << "slot " << i;
        EXPECT_NE(core_slots[i], slots[i]) << "slot " << i;
    }
    dlclose(h);
}

} // namespace
