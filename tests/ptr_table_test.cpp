// Pointer tables: fetch and store, growth on collision, the split and
// clearing.
#include <vector>

#include "tq_test.h"

namespace {

UV bucket_of(const void *key, UV mask)
{
    const U32 k = (U32)(UV)key;
    return ((k >> 3) ^ (k >> 10) ^ (k >> 20)) & mask;
}

// Every entry sits in the bucket its key hashes to; returns the number of
// entries seen.
UV check_chains(const ptr_table *tbl)
{
    UV seen = 0;
    for (UV b = 0; b <= tbl->tbl_max; b++)
        for (const ptr_tbl_ent *pte = tbl->tbl_ary[b]; pte; pte = pte->next) {
            EXPECT_EQ(b, bucket_of(pte->oldval, tbl->tbl_max));
            seen++;
        }
    return seen;
}

void *val(UV n)
{
    return (void *)(n);
}

} // namespace

TEST(PtrTable, NewFetchStoreReplace)
{
    EXPECT_EQ(0, tq_catch([] {
        ptr_table *tbl = Tarq_ptr_table_new();
        EXPECT_EQ(511u, tbl->tbl_max);
        EXPECT_EQ(0u, tbl->tbl_items);
        int a, b;
        EXPECT_EQ(nullptr, Tarq_ptr_table_fetch(tbl, &a));
        Tarq_ptr_table_store(tbl, &a, val(1));
        Tarq_ptr_table_store(tbl, &a, val(2));
        Tarq_ptr_table_store(tbl, &b, val(3));
        EXPECT_EQ(2u, tbl->tbl_items);
        EXPECT_EQ(val(2), Tarq_ptr_table_fetch(tbl, &a));
        EXPECT_EQ(val(3), Tarq_ptr_table_fetch(tbl, &b));
        EXPECT_EQ(2u, check_chains(tbl));
        Tarq_ptr_table_free(tbl);
    }));
}

// A table grows only when a store collides while it holds more entries
// than its mask: 512 keys in 512 distinct buckets leave it alone, the next
// colliding key doubles it.
TEST(PtrTable, SplitsOnlyOnCollisionWhenFull)
{
    static std::vector<UV> keys;
    std::vector<bool> used(512);
    for (UV addr = 8; keys.size() < 512; addr += 8)
        if (!used[bucket_of((void *)addr, 511)]) {
            used[bucket_of((void *)addr, 511)] = true;
            keys.push_back(addr);
        }
    EXPECT_EQ(0, tq_catch([] {
        ptr_table *tbl = Tarq_ptr_table_new();
        for (size_t i = 0; i < keys.size(); i++)
            Tarq_ptr_table_store(tbl, (void *)keys[i], val(i + 1));
        EXPECT_EQ(511u, tbl->tbl_max);
        EXPECT_EQ(512u, tbl->tbl_items);

        UV extra = keys.back() + 8;
        Tarq_ptr_table_store(tbl, (void *)extra, val(9999));
        EXPECT_EQ(1023u, tbl->tbl_max);
        EXPECT_EQ(513u, tbl->tbl_items);
        EXPECT_EQ(513u, check_chains(tbl));
        for (size_t i = 0; i < keys.size(); i++)
            EXPECT_EQ(val(i + 1), Tarq_ptr_table_fetch(tbl, (void *)keys[i]));
        EXPECT_EQ(val(9999), Tarq_ptr_table_fetch(tbl, (void *)extra));
        Tarq_ptr_table_free(tbl);
    }));
}

// The slot of an absent key is a new entry holding NULL; the slot of a
// present one is that entry's, and survives the split that later stores
// cause.
TEST(PtrTable, SlotFindsOrAdds)
{
    static std::vector<U64> keys(2000);
    EXPECT_EQ(0, tq_catch([] {
        ptr_table *tbl = Tarq_ptr_table_new();
        void **first = Tarq_ptr_table_slot(tbl, &keys[0]);
        EXPECT_EQ(nullptr, *first);
        EXPECT_EQ(1u, tbl->tbl_items);
        *first = val(5);
        EXPECT_EQ(first, Tarq_ptr_table_slot(tbl, &keys[0]));
        EXPECT_EQ(1u, tbl->tbl_items);
        for (size_t i = 1; i < keys.size(); i++)
            *Tarq_ptr_table_slot(tbl, &keys[i]) = val(i + 1);
        EXPECT_GT(tbl->tbl_max, 511u);
        EXPECT_EQ(keys.size(), check_chains(tbl));
        EXPECT_EQ(first, Tarq_ptr_table_slot(tbl, &keys[0]));
        EXPECT_EQ(val(5), Tarq_ptr_table_fetch(tbl, &keys[0]));
        EXPECT_EQ(val(2000), Tarq_ptr_table_fetch(tbl, &keys[1999]));
        Tarq_ptr_table_free(tbl);
    }));
}

// Real addresses in bulk: every one maps to its own value, through many
// splits, a clear and a refill.
TEST(PtrTable, HundredThousandPointersAndClear)
{
    static std::vector<U64> slots(100000);
    EXPECT_EQ(0, tq_catch([] {
        ptr_table *tbl = Tarq_ptr_table_new();
        for (size_t i = 0; i < slots.size(); i++)
            Tarq_ptr_table_store(tbl, &slots[i], val(i + 1));
        EXPECT_EQ(slots.size(), tbl->tbl_items);
        EXPECT_EQ(0u, (tbl->tbl_max + 1) & tbl->tbl_max); // a power of two
        EXPECT_GT(tbl->tbl_max, 511u);
        EXPECT_EQ(slots.size(), check_chains(tbl));
        size_t wrong = 0;
        for (size_t i = 0; i < slots.size(); i++)
            wrong += Tarq_ptr_table_fetch(tbl, &slots[i]) != val(i + 1);
        EXPECT_EQ(0u, wrong);
        int outside;
        EXPECT_EQ(nullptr, Tarq_ptr_table_fetch(tbl, &outside));

        Tarq_ptr_table_clear(tbl);
        EXPECT_EQ(0u, tbl->tbl_items);
        EXPECT_EQ(nullptr, Tarq_ptr_table_fetch(tbl, &slots[7]));
        Tarq_ptr_table_store(tbl, &slots[7], val(70));
        EXPECT_EQ(val(70), Tarq_ptr_table_fetch(tbl, &slots[7]));
        EXPECT_EQ(1u, check_chains(tbl));
        Tarq_ptr_table_free(tbl);

        Tarq_ptr_table_free(NULL);
        Tarq_ptr_table_clear(NULL);
    }));
}
