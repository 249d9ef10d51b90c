// The unit-test executable links and runs.
#include <gtest/gtest.h>

#include "tarq/tarq.h"

// Checks that a pointer fits in IV and that the double limits equal the integer maxima plus one.
TEST(Types, Widths)
{
    static_assert(sizeof(IV) == sizeof(void *));
    static_assert(sizeof(UV) == sizeof(IV));
    static_assert(sizeof(STRLEN) == sizeof(size_t));
    EXPECT_EQ((double)IV_MAX + 1.0, TQ_IV_MAX_P1);
    EXPECT_EQ((double)UV_MAX + 1.0, TQ_UV_MAX_P1);
}
