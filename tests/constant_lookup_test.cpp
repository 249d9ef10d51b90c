// The generated constant lookup, called directly: every result code for
// names of every shape the generator produces.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>

#include "tarq/tarq.h"

#include "constants_sample.inc"

namespace {

struct Case {
    const char *name;
    int code;
    IV value;
};

int look(const char *name, size_t len, IV *iv, const char **pv)
{
    return constant(name, len, iv, pv);
}

TEST(ConstantLookup, GivesTheCodeAndValueOfEachName)
{
    const Case cases[] = {
        {"EOF", 3, EOF},
        {"ENOENT", 3, ENOENT},
        {"E_ONE", 3, 1},
        {"TQ_NOT_A_MACRO_HERE", 2, 0},
        {"AB_RUN", 3, 10},
        {"AB_END", 3, 11},
        {"AB_ENX", 3, 12},
        {"AB_QUX", 3, 16},
        {"XY_OK", 3, -1},
        {"XY_NO", 3, -2},
        {"FALLBACK", 3, 77},
        // Not found: no name of this length, the empty name, a switch
        // byte no name has, and a name that matches only in that byte.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 0},
        {"", 1, 0},
        {"XY_ZZ", 1, 0},
        {"QB_RUN", 1, 0},
        {"AB_ENY", 1, 0},
        {"EOG", 1, 0},
    };
    for (const Case &c : cases) {
        IV iv = 0;
        const char *pv = nullptr;
        EXPECT_EQ(c.code, look(c.name, strlen(c.name), &iv, &pv)) << c.name;
        EXPECT_EQ(c.value, iv) << c.name << ": the value is stored only when found";
    }
}

TEST(ConstantLookup, ReadsOnlyTheGivenLengthAndGivesStrings)
{
    IV iv = 0;
    const char *pv = nullptr;
    EXPECT_EQ(3, look("E_ONEMORE", 5, &iv, &pv));
    EXPECT_EQ(1, iv);
    EXPECT_EQ(6, look("TQ_TEXT", 7, &iv, &pv));
    ASSERT_NE(nullptr, pv);
    EXPECT_STREQ("text", pv);
}

} // namespace
