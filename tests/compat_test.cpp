// The older names of the interface, called from an extension built against
// them, give the same results as the current names.
#include "class_fixture.h"

#include <dlfcn.h>

namespace {

class Compat : public ClassTest {};

TEST_F(Compat, AnExtensionUsingTheOlderNamesGetsTheSameResults)
{
    void *handle = dlopen(TARQ_COMPAT_EXT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    auto run = (int (*)(char *, size_t))dlsym(handle, "tqcompat_run");
    ASSERT_NE(nullptr, run);
    char report[2048];
    int failures = -1;
    ASSERT_EQ(0, tq_catch([&] { failures = run(report, sizeof report); }));
    EXPECT_EQ(0, failures) << report;
    dlclose(handle);
}

} // namespace
