// The sdbm library on its own: hash values, the page functions, and
// databases whose files were damaged at random (every operation must stay
// inside its buffers and report an error, never crash).
#include "sdbm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

datum D(const std::string &s)
{
    return datum{const_cast<char *>(s.data()), (int)s.size()};
}

int walk(const char *name)
{
    return sdbm_walk(name, 100000);
}

std::string tmpname()
{
    char buf[64];
    snprintf(buf, sizeof buf, "/tmp/sdbm_test_%d", (int)getpid());
    return buf;
}

std::string read_file(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

void write_file(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

} // namespace

TEST(Sdbm, HashValues)
{
    const struct {
        std::string key;
        uint32_t hash;
    } cases[] = {
        {"", 0}, {"a", 97}, {"abc", 807794786}, {"\xff", 4294967295u}, {"\x80" "a", 4286570721u},
        // every length of the unrolled loop's remainder gives the plain loop's result
        {"abcdefghi", 0}, {"abcdefghijklmnop", 0},
    };
    for (const auto &c : cases) {
        uint32_t want = c.hash;
        if (c.key.size() > 3) {
            want = 0;
            for (unsigned char ch : c.key)
                want = (uint32_t)(int32_t)(int8_t)ch + 65599u * want;
        }
        EXPECT_EQ(sdbm_hash(c.key.data(), (int)c.key.size()), want) << c.key;
    }
}

TEST(Sdbm, PageFunctions)
{
    char pag[SDBM_PAGE_SIZE] = {};
    sdbm__putpair(pag, D("abc"), D("12345"));
    int16_t n, o1, o2;
    memcpy(&n, pag, 2);
    memcpy(&o1, pag + 2, 2);
    memcpy(&o2, pag + 4, 2);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(o1, 1021);
    EXPECT_EQ(o2, 1016);
    sdbm__putpair(pag, D("k2"), D("v2"));
    sdbm__putpair(pag, D("k3"), D("v3"));
    EXPECT_TRUE(sdbm__chkpage(pag));
    EXPECT_EQ(sdbm__delpair(pag, D("abc")), 1);
    EXPECT_EQ(sdbm__delpair(pag, D("abc")), 0);
    datum v = sdbm__getpair(pag, D("k3"));
    ASSERT_TRUE(v.dptr != nullptr);
    EXPECT_EQ(std::string(v.dptr, (size_t)v.dsize), "v3");
    datum k = sdbm__getnkey(pag, 1);
    EXPECT_EQ(std::string(k.dptr, (size_t)k.dsize), "k2");
    EXPECT_TRUE(sdbm__getnkey(pag, 3).dptr == nullptr);
    EXPECT_TRUE(sdbm__chkpage(pag));
    // two pairs of 4 bytes: 1024 - 8 - 2 * (4 + 1) bytes free, 4 of them
    // for the new pair's offsets
    EXPECT_TRUE(sdbm__fitpair(pag, 1002));
    EXPECT_FALSE(sdbm__fitpair(pag, 1003));
}

// Pages that break the format in ways the basic test misses are refused:
// an odd count, items reaching into the offset table.
TEST(Sdbm, DamagedPagesRefused)
{
    char pag[SDBM_PAGE_SIZE] = {};
    const int16_t odd[] = {3, 1000, 900, 2000};
    memcpy(pag, odd, sizeof odd);
    EXPECT_FALSE(sdbm__chkpage(pag));
    const int16_t low[] = {2, 3, 2};
    memset(pag, 0, sizeof pag);
    memcpy(pag, low, sizeof low);
    EXPECT_FALSE(sdbm__chkpage(pag));
}

// Builds a database of many keys (several levels of splits), then damages
// copies of its files at random and walks each copy.
TEST(Sdbm, CorruptedFilesAreWalkedSafely)
{
    const std::string name = tmpname();
    sdbm_db *db = sdbm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(db != nullptr);
    for (int i = 0; i < 3000; i++) {
        const std::string k = "key" + std::to_string(i), v = std::string((size_t)(i % 50), 'v');
        ASSERT_EQ(sdbm_store(db, D(k), D(v), DBM_REPLACE), 0);
    }
    sdbm_close(db);
    ASSERT_EQ(walk(name.c_str()), 3000);
    const std::string dir = read_file(name + ".dir"), pag = read_file(name + ".pag");
    ASSERT_GT(pag.size(), 10u * SDBM_PAGE_SIZE);

    srand(12345);
    for (int round = 0; round < 400; round++) {
        std::string d = dir, p = pag;
        const int hits = 1 + rand() % 16;
        for (int h = 0; h < hits; h++) {
            std::string &f = (rand() % 4 == 0 && !d.empty()) ? d : p;
            const size_t at = (size_t)rand() % f.size();
            switch (rand() % 3) {
            case 0:
                f[at] = (char)rand();
                break;
            case 1: // an offset or a count set to a boundary value
                f[at] = (char)(rand() % 2 ? 0xff : 0x7f);
                break;
            default:
                f.resize(at);
                break;
            }
            if (f.empty())
                break;
        }
        write_file(name + ".dir", d);
        write_file(name + ".pag", p);
        EXPECT_LE(walk(name.c_str()), 100000);
    }
    unlink((name + ".dir").c_str());
    unlink((name + ".pag").c_str());
}
