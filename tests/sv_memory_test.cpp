// The allocation wrappers: sizes 0, the wrap checks (tested without
// allocating) and the out-of-memory exit.
#include "tq_test.h"

#include <string>

// Under the sanitizer an impossible allocation must fail like the system
// allocator's (NULL) rather than abort, so that the exit path is tested.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

TEST(SvMemory, SizeZeroAndNull)
{
    void *p = Tarq_safesysmalloc(0);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(nullptr, Tarq_safesysrealloc(p, 0));  // frees
    void *q = Tarq_safesysrealloc(nullptr, 16);
    ASSERT_NE(nullptr, q);
    memset(q, 1, 16);
    Tarq_safesysfree(q);
    Tarq_safesysfree(nullptr);
    unsigned char *z = (unsigned char *)Tarq_safesyscalloc(0, 8);
    ASSERT_NE(nullptr, z);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(0, z[i]);
    Tarq_safesysfree(z);
}

TEST(SvMemory, WrapChecksDieBeforeAllocating)
{
    const struct {
        size_t count, size;
    } cases[] = {
        {1, 0},
        {SIZE_MAX / 8 + 1, 8},
        {SIZE_MAX, 2},
    };
    for (const auto &c : cases) {
        std::string err;
        size_t count = c.count, size = c.size;
        EXPECT_EQ(2, tq_catch_stderr([count, size] { (void)Tarq_safesyscalloc(count, size); }, &err));
        EXPECT_NE(std::string::npos, err.find("panic: memory wrap")) << count << " " << size;
    }
    // The typed macros check the element count first.
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] {
        SV **p;
        Newx(p, SIZE_MAX / sizeof(SV *) + 1, SV *);
        (void)p;
    }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: memory wrap"));
    // The largest count that passes the check (not allocated here).
    EXPECT_EQ(0, tq_catch([] { MEM_WRAP_CHECK(SIZE_MAX / 8, U64); }));
}

TEST(SvMemory, OutOfMemoryExitsWithStatusOne)
{
    EXPECT_EXIT((void)Tarq_safesysmalloc(SIZE_MAX / 2), testing::ExitedWithCode(1), "Out of memory!\n$");
    EXPECT_EXIT((void)Tarq_savesharedpvn("x", SIZE_MAX / 2), testing::ExitedWithCode(1), "Out of memory!");
}

TEST(SvMemory, NoMemOkReturnsNull)
{
    TQ_nomemok = 1;
    void *keep = Tarq_safesysmalloc(8);
    EXPECT_EQ(nullptr, Tarq_safesysmalloc(SIZE_MAX / 2));
    EXPECT_EQ(nullptr, Tarq_safesysrealloc(keep, SIZE_MAX / 2));
    TQ_nomemok = 0;
    Tarq_safesysfree(keep);  // still valid after the failed resize
}

}  // namespace
