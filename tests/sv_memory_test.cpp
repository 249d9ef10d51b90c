// The allocation wrappers: sizes 0, the wrap checks (tested without
// allocating) and the out-of-memory exit.
#include "tq_test.h"

#include <string>
#include <vector>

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

// Small requests: every size keeps its bytes through growth and shrinking
// across the slot sizes and into the system allocator, blocks do not
// overlap, a 16-byte block is 16-aligned, and a freed block is reused.
TEST(SvMemory, SmallBlocksKeepTheirBytes)
{
    std::vector<unsigned char *> blocks;
    for (size_t size = 0; size <= 40; size++) {
        for (int k = 0; k < 50; k++) {
            unsigned char *p = (unsigned char *)Tarq_safesysmalloc(size);
            ASSERT_NE(nullptr, p);
            if (size > 8 && size <= 16) {
                EXPECT_EQ(0u, (uintptr_t)p % 16) << size;
            }
            EXPECT_EQ(0u, (uintptr_t)p % 8) << size;
            memset(p, (int)(size * 7 + k), size ? size : 1);
            blocks.push_back(p);
        }
    }
    size_t i = 0;
    for (size_t size = 0; size <= 40; size++) {
        for (int k = 0; k < 50; k++, i++) {
            for (size_t b = 0; b < (size ? size : 1); b++)
                ASSERT_EQ((unsigned char)(size * 7 + k), blocks[i][b]) << size << " " << k;
        }
    }
    // Growth from every small size up to 64 bytes keeps the old bytes;
    // shrinking keeps the prefix.
    for (size_t size = 1; size <= 24; size++) {
        unsigned char *p = (unsigned char *)Tarq_safesysmalloc(size);
        for (size_t b = 0; b < size; b++)
            p[b] = (unsigned char)(b + 1);
        for (size_t grow = size + 1; grow <= 64; grow += 3) {
            p = (unsigned char *)Tarq_safesysrealloc(p, grow);
            for (size_t b = 0; b < size; b++) {
                ASSERT_EQ(b + 1, p[b]) << size << " -> " << grow;
            }
        }
        p = (unsigned char *)Tarq_safesysrealloc(p, 2);
        EXPECT_EQ(1, p[0]);
        if (size > 1) {
            EXPECT_EQ(2, p[1]);
        }
        Tarq_safesysfree(p);
    }
    for (unsigned char *p : blocks)
        Tarq_safesysfree(p);
    // A freed small block comes back for the next request of its size.
    void *a = Tarq_safesysmalloc(12);
    Tarq_safesysfree(a);
    void *b = Tarq_safesysmalloc(12);
    Tarq_safesysfree(b);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(a, b);
#endif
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
