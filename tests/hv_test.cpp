// Hashes and the shared key-string table: the hash function, element
// access with plain, binary and UTF-8 keys, growth, split and rehash under
// forced collisions, iteration with deletion, restricted-hash
// placeholders, shared key reference counts, copying and clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarq/tarq.h"
#include "scope_fixture.h"

namespace {

using tq::DieResult;
using tq::run_dying;

HV *new_hv()
{
    return (HV *)Tarq_newSV_type(SVt_PVHV);
}

SV *fetch(HV *hv, const std::string &k)
{
    SV **svp = Tarq_hv_fetch(hv, k.data(), (I32)k.size(), 0);
    return svp ? *svp : nullptr;
}

void store_iv(HV *hv, const std::string &k, IV v)
{
    ASSERT_NE(Tarq_hv_store(hv, k.data(), (I32)k.size(), Tarq_newSViv(v), 0), nullptr);
}

U32 oaat(const std::string &s, U32 seed = 0)
{
    return Tarq_hash_oaat(seed, s.data(), s.size());
}

// Finds n distinct keys whose hash has the given low bits.
std::vector<std::string> colliding_keys(size_t n, U32 mask, U32 want, const char *prefix)
{
    std::vector<std::string> out;
    for (unsigned i = 0; out.size() < n; i++) {
        std::string k = std::string(prefix) + std::to_string(i);
        if ((oaat(k) & mask) == want)
            out.push_back(k);
    }
    return out;
}

size_t chain_length(HV *hv, size_t bucket)
{
    size_t n = 0;
    for (HE *e = HvARRAY(hv)[bucket]; e; e = HeNEXT(e))
        n++;
    return n;
}

class HashTest : public tq::InterpTest {};

// A death whose message is exactly this text (before the location that
// the message gets).
void expect_key_message(const DieResult &r, const std::string &text)
{
    EXPECT_TRUE(r.died);
    EXPECT_EQ(r.message.compare(0, text.size(), text), 0) << r.message;
}

TEST(HashFunction, FixedVectors)
{
    struct {
        std::string key;
        U32 seed, want;
    } cases[] = {
        {"", 0, 0},
        {"a", 0, 0xca2e9442},
        {"abc", 0, 0xed131f5b},
        {"hello world", 0, 0x3e4a5a57},
        {std::string("\0\xff", 2), 0, 0xc7b20f1d},
        {"caf\xe9", 0, 0xeefbf723},
        {"", 1, 0x48009},
        {"a", 0xdeadbeef, 0x58b901ca},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oaat(c.key, c.seed), c.want) << c.key;
}

// The word-reading loop against the byte-at-a-time definition: every
// length through three words and a tail, at every alignment, with bytes
// from the whole 0-255 range and two seeds.
TEST(HashFunction, WordLoopMatchesBytes)
{
    auto bytewise = [](U32 h, const unsigned char *p, size_t len) {
        while (len--) {
            h += *p++;
            h += h << 10;
            h ^= h >> 6;
        }
        h += h << 3;
        h ^= h >> 11;
        h += h << 15;
        return h;
    };
    unsigned char buf[64];
    U32 x = 12345;
    for (auto &b : buf) {
        x = x * 1103515245u + 12345u;
        b = (unsigned char)(x >> 16);
    }
    for (U32 seed : {0u, 0x9e3779b9u})
        for (size_t off = 0; off < 8; off++)
            for (size_t len = 0; len + off <= 40; len++)
                EXPECT_EQ(Tarq_hash_oaat(seed, (const char *)buf + off, len), bytewise(seed, buf + off, len))
                    << "offset " << off << " length " << len;
}

TEST_F(HashTest, StoreFetchExistsDelete)
{
    HV *hv = new_hv();
    const std::string binary("a\0b", 3);
    store_iv(hv, "alpha", 1);
    store_iv(hv, binary, 2);
    store_iv(hv, "", 3);
    EXPECT_EQ(HvTOTALKEYS(hv), 3);
    EXPECT_EQ(SvIVX(fetch(hv, "alpha")), 1);
    EXPECT_EQ(SvIVX(fetch(hv, binary)), 2);
    EXPECT_EQ(SvIVX(fetch(hv, "")), 3);
    EXPECT_EQ(fetch(hv, "a"), nullptr); // prefix of the binary key
    EXPECT_TRUE(Tarq_hv_exists(hv, binary.data(), 3));
    EXPECT_FALSE(Tarq_hv_exists(hv, "alph", 4));

    // A store over an existing key replaces the value.
    store_iv(hv, "alpha", 10);
    EXPECT_EQ(HvTOTALKEYS(hv), 3);
    EXPECT_EQ(SvIVX(fetch(hv, "alpha")), 10);

    // Delete hands the value back as a mortal; with the discard bit, NULL.
    SV *old = Tarq_hv_delete(hv, "alpha", 5, 0);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(SvIVX(old), 10);
    EXPECT_TRUE(SvTEMP(old));
    EXPECT_EQ(Tarq_hv_delete(hv, binary.data(), 3, HV_DISCARD), nullptr);
    EXPECT_EQ(Tarq_hv_delete(hv, "missing", 7, 0), nullptr);
    EXPECT_EQ(HvTOTALKEYS(hv), 1);
    EXPECT_EQ(fetch(hv, binary), nullptr);

    // An lvalue fetch creates an undefined element.
    SV **svp = Tarq_hv_fetch(hv, "new", 3, 1);
    ASSERT_NE(svp, nullptr);
    EXPECT_FALSE(SvOK(*svp));
    EXPECT_EQ(HvTOTALKEYS(hv), 2);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, KeyValues)
{
    HV *hv = new_hv();
    SV *key = Tarq_newSVpvn("name", 4);
    HE *he = Tarq_hv_store_ent(hv, key, Tarq_newSViv(7), 0);
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(HeHASH(he), oaat("name"));
    EXPECT_TRUE(Tarq_hv_exists_ent(hv, key, 0));
    EXPECT_EQ(Tarq_hv_fetch_ent(hv, key, 0, 0), he);
    // A precomputed hash is used as given.
    EXPECT_EQ(Tarq_hv_fetch_ent(hv, key, 0, oaat("name")), he);
    EXPECT_EQ(Tarq_hv_fetch_ent(hv, key, 0, oaat("name") ^ 1), nullptr);
    SV *gone = Tarq_hv_delete_ent(hv, key, 0, 0);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(SvIVX(gone), 7);
    EXPECT_FALSE(Tarq_hv_exists_ent(hv, key, 0));

    // A shared key-string value is found by the hash its record stores,
    // and the iterator hands keys out as such values.
    he = Tarq_hv_store_ent(hv, key, Tarq_newSViv(8), 0);
    ASSERT_NE(he, nullptr);
    SV *shared = Tarq_newSVhek(HeKEY_hek(he));
    EXPECT_TRUE(SvIsCOW_shared_hash(shared));
    EXPECT_EQ(Tarq_hv_fetch_ent(hv, shared, 0, 0), he);
    Tarq_hv_iterinit(hv);
    SV *ik = Tarq_hv_iterkeysv(Tarq_hv_iternext(hv));
    EXPECT_EQ(std::string(SvPVX(ik), SvCUR(ik)), "name");
    EXPECT_TRUE(SvTEMP(ik));
    SvREFCNT_dec(shared);
    SvREFCNT_dec(key);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, Utf8KeysAreDowngradedWhenTheyFit)
{
    HV *hv = new_hv();
    // "caf" U+00E9 as UTF-8, given with a negative length.
    const char utf8[] = "caf\xc3\xa9";
    Tarq_hv_store(hv, utf8, -5, Tarq_newSViv(1), 0);
    HE *he = HvARRAY(hv)[oaat("caf\xe9") & HvMAX(hv)];
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(HeKLEN(he), 4);
    EXPECT_EQ(std::string(HeKEY(he), 4), "caf\xe9");
    EXPECT_EQ(HeKFLAGS(he) & (HVhek_UTF8 | HVhek_WASUTF8), HVhek_WASUTF8);
    EXPECT_TRUE(HvHASKFLAGS(hv));
    // The Latin-1 byte form finds it; storing with it rewrites the flags
    // and shares a new key record.
    EXPECT_NE(fetch(hv, "caf\xe9"), nullptr);
    HEK *before = HeKEY_hek(he);
    store_iv(hv, "caf\xe9", 2);
    EXPECT_EQ(HvTOTALKEYS(hv), 1);
    EXPECT_NE(HeKEY_hek(he), before);
    EXPECT_EQ(HeKFLAGS(he), 0);

    // A key with a character above U+00FF stays UTF-8 and does not match
    // the same bytes given as a byte key.
    const char wide[] = "\xc4\x80";
    Tarq_hv_store(hv, wide, -2, Tarq_newSViv(3), 0);
    EXPECT_EQ(HvTOTALKEYS(hv), 2);
    EXPECT_EQ(fetch(hv, wide), nullptr);
    SV **svp = Tarq_hv_fetch(hv, wide, -2, 0);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIVX(*svp), 3);
    // Deleting the downgradable key by its UTF-8 form works too.
    EXPECT_NE(Tarq_hv_delete(hv, utf8, -5, 0), nullptr);
    EXPECT_EQ(HvTOTALKEYS(hv), 1);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, GrowthOnlyWhenAnOccupiedBucketIsHit)
{
    HV *hv = new_hv();
    ASSERT_EQ(HvMAX(hv), 7u);
    // Eight keys, one per bucket: no split even though KEYS > MAX.
    for (U32 b = 0; b < 8; b++)
        store_iv(hv, colliding_keys(1, 7, b, "g")[0], b);
    EXPECT_EQ(HvMAX(hv), 7u);
    EXPECT_EQ(HvFILL(hv), 8u);
    // The next key lands in an occupied bucket with KEYS > MAX: doubled.
    store_iv(hv, colliding_keys(2, 7, 3, "g")[1], 99);
    EXPECT_EQ(HvMAX(hv), 15u);
    EXPECT_EQ(HvTOTALKEYS(hv), 9);
    for (U32 b = 0; b < 8; b++)
        EXPECT_NE(fetch(hv, colliding_keys(1, 7, b, "g")[0]), nullptr);
    size_t used = 0;
    for (size_t i = 0; i <= HvMAX(hv); i++)
        used += HvARRAY(hv)[i] != nullptr;
    EXPECT_EQ(HvFILL(hv), used);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, LongChainSplitsThenRehashes)
{
    U32 saved_seed = TQ_rehash_seed;
    TQ_rehash_seed = 0x5eed1234;

    // 16 keys in one bucket of a 1024-bucket hash whose hashes also agree
    // in the next bit: the split cannot shorten the chain.
    HV *hv = new_hv();
    Tarq_hv_ksplit(hv, 1024);
    ASSERT_EQ(HvMAX(hv), 1023u);
    auto keys = colliding_keys(16, 2047, 77, "c");
    for (size_t i = 0; i < 15; i++)
        store_iv(hv, keys[i], (IV)i);
    EXPECT_EQ(HvMAX(hv), 1023u);
    EXPECT_EQ(chain_length(hv, 77), 15u);
    EXPECT_FALSE(HvREHASH(hv));
    store_iv(hv, keys[15], 15);
    EXPECT_EQ(HvMAX(hv), 2047u);
    EXPECT_TRUE(HvREHASH(hv));
    EXPECT_FALSE(HvSHAREKEYS(hv));
    for (size_t i = 0; i < 16; i++) {
        SV *v = fetch(hv, keys[i]);
        ASSERT_NE(v, nullptr) << keys[i];
        EXPECT_EQ(SvIVX(v), (IV)i);
    }
    for (size_t b = 0; b <= HvMAX(hv); b++)
        for (HE *e = HvARRAY(hv)[b]; e; e = HeNEXT(e)) {
            EXPECT_EQ(HeKFLAGS(e) & (HVhek_REHASH | HVhek_UNSHARED), HVhek_REHASH | HVhek_UNSHARED);
            EXPECT_EQ(HeHASH(e), Tarq_hash_oaat(TQ_rehash_seed, HeKEY(e), (STRLEN)HeKLEN(e)));
            EXPECT_EQ(HeHASH(e) & HvMAX(hv), b);
        }
    // New keys of a rehashed hash are hashed with the rehash seed too.
    store_iv(hv, "later", 100);
    EXPECT_EQ(SvIVX(fetch(hv, "later")), 100);
    EXPECT_NE(Tarq_hv_delete(hv, keys[3].data(), (I32)keys[3].size(), 0), nullptr);
    EXPECT_EQ(fetch(hv, keys[3]), nullptr);
    SvREFCNT_dec((SV *)hv);

    // A chain that the split does shorten does not rehash.
    HV *hv2 = new_hv();
    Tarq_hv_ksplit(hv2, 1024);
    auto low = colliding_keys(8, 2047, 5, "d");
    auto high = colliding_keys(8, 2047, 5 + 1024, "d");
    for (size_t i = 0; i < 8; i++) {
        store_iv(hv2, low[i], 1);
        store_iv(hv2, high[i], 2);
    }
    EXPECT_EQ(HvMAX(hv2), 2047u);
    EXPECT_FALSE(HvREHASH(hv2));
    EXPECT_TRUE(HvSHAREKEYS(hv2));
    EXPECT_EQ(chain_length(hv2, 5), 8u);
    EXPECT_EQ(chain_length(hv2, 5 + 1024), 8u);
    SvREFCNT_dec((SV *)hv2);
    TQ_rehash_seed = saved_seed;
}

TEST_F(HashTest, SharedTableIsNeverRehashed)
{
    U32 saved_seed = TQ_rehash_seed;
    TQ_rehash_seed = 0x5eed1234;
    HV *tab = TQ_strtab;
    ASSERT_NE(tab, nullptr);
    auto keys = colliding_keys(40, 0xffff, 4242, "s");
    std::vector<HEK *> heks;
    for (auto &k : keys)
        heks.push_back(Tarq_share_hek(k.data(), (I32)k.size(), oaat(k)));
    EXPECT_FALSE(HvREHASH(tab));
    for (HEK *h : heks)
        Tarq_unshare_hek(h);
    TQ_rehash_seed = saved_seed;
}

TEST_F(HashTest, KsplitAndScalar)
{
    HV *hv = new_hv();
    Tarq_hv_ksplit(hv, 100);
    EXPECT_EQ(HvMAX(hv), 127u);
    Tarq_hv_ksplit(hv, 100);
    EXPECT_EQ(HvMAX(hv), 127u);
    Tarq_hv_ksplit(hv, 128);
    EXPECT_EQ(HvMAX(hv), 127u);
    SvREFCNT_dec((SV *)hv);

    // Presizing a filled hash moves the entries to their new buckets.
    hv = new_hv();
    for (int i = 0; i < 6; i++)
        store_iv(hv, "k" + std::to_string(i), i);
    Tarq_hv_ksplit(hv, 64);
    EXPECT_EQ(HvMAX(hv), 63u);
    for (int i = 0; i < 6; i++)
        EXPECT_NE(fetch(hv, "k" + std::to_string(i)), nullptr);
    SvREFCNT_dec((SV *)hv);

    hv = new_hv();
    SV *s = Tarq_hv_scalar(hv);
    EXPECT_TRUE(SvIOK(s));
    EXPECT_EQ(SvIVX(s), 0);
    for (U32 b = 0; b < 3; b++)
        store_iv(hv, colliding_keys(1, 7, b, "q")[0], b);
    s = Tarq_hv_scalar(hv);
    ASSERT_TRUE(SvPOK(s));
    EXPECT_EQ(std::string(SvPVX(s), SvCUR(s)), "3/8");
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, IterationVisitsEachKeyOnceAndRestarts)
{
    HV *hv = new_hv();
    store_iv(hv, "one", 1);
    store_iv(hv, "two", 2);
    store_iv(hv, "three", 3);
    EXPECT_EQ(Tarq_hv_iterinit(hv), 3);
    std::vector<std::string> seen;
    HE *he;
    while ((he = Tarq_hv_iternext(hv))) {
        I32 len;
        char *k = Tarq_hv_iterkey(he, &len);
        seen.emplace_back(k, (size_t)len);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "three", "two"}));
    // After the end, the next step starts again from the first bucket.
    EXPECT_NE(Tarq_hv_iternext(hv), nullptr);

    // Order: buckets in increasing index, last inserted first in a chain.
    HV *ord = new_hv();
    auto same = colliding_keys(2, 7, 6, "o");
    auto first = colliding_keys(1, 7, 1, "o");
    store_iv(ord, same[0], 0);
    store_iv(ord, same[1], 1);
    store_iv(ord, first[0], 2);
    Tarq_hv_iterinit(ord);
    std::vector<std::string> order;
    while ((he = Tarq_hv_iternext(ord)))
        order.emplace_back(HeKEY(he), (size_t)HeKLEN(he));
    EXPECT_EQ(order, (std::vector<std::string>{first[0], same[1], same[0]}));
    SvREFCNT_dec((SV *)ord);
    SvREFCNT_dec((SV *)hv);
}

// The order of keys is observable: it follows the hash function, the
// bucket rule and the order in which splits move entries (worked out by
// hand from those rules for thirty keys and two doublings).
TEST_F(HashTest, KeyOrderAfterSplitsIsFixed)
{
    HV *hv = new_hv();
    for (int i = 0; i < 30; i++)
        store_iv(hv, "key" + std::to_string(i), i);
    EXPECT_EQ(HvMAX(hv), 31u);
    const std::vector<std::string> want = {
        "key25", "key9",  "key6",  "key8",  "key28", "key20", "key0",  "key16", "key3",  "key23",
        "key12", "key19", "key2",  "key1",  "key4",  "key11", "key22", "key10", "key15", "key21",
        "key29", "key5",  "key24", "key17", "key13", "key27", "key14", "key18", "key26", "key7"};
    std::vector<std::string> got;
    Tarq_hv_iterinit(hv);
    while (HE *he = Tarq_hv_iternext(hv))
        got.emplace_back(HeKEY(he), (size_t)HeKLEN(he));
    EXPECT_EQ(got, want);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, DeletingTheCurrentEntryIsLazy)
{
    HV *hv = new_hv();
    for (int i = 0; i < 5; i++)
        store_iv(hv, "e" + std::to_string(i), i);
    Tarq_hv_iterinit(hv);
    HE *cur = Tarq_hv_iternext(hv);
    ASSERT_NE(cur, nullptr);
    SV *val = SvREFCNT_inc(HeVAL(cur));
    ASSERT_EQ(SvREFCNT(val), 2u);
    std::string k(HeKEY(cur), (size_t)HeKLEN(cur));
    EXPECT_EQ(Tarq_hv_delete(hv, k.data(), (I32)k.size(), HV_DISCARD), nullptr);
    // Still owned by the iterator.
    EXPECT_TRUE(HvLAZYDEL(hv));
    EXPECT_EQ(SvREFCNT(val), 2u);
    EXPECT_EQ(HvTOTALKEYS(hv), 4);
    int rest = 0;
    bool first_step = true;
    while (HE *he = Tarq_hv_iternext(hv)) {
        if (first_step) {
            EXPECT_FALSE(HvLAZYDEL(hv));
            EXPECT_EQ(SvREFCNT(val), 1u);
            first_step = false;
        }
        EXPECT_NE(std::string(HeKEY(he), (size_t)HeKLEN(he)), k);
        rest++;
    }
    EXPECT_EQ(rest, 4);
    SvREFCNT_dec(val);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, RiterSetWithoutAuxCreatesNothing)
{
    HV *hv = new_hv();
    Tarq_hv_riter_set(hv, -1);
    Tarq_hv_eiter_set(hv, nullptr);
    EXPECT_FALSE(HvHASAUX(hv));
    Tarq_hv_riter_set(hv, 3);
    EXPECT_TRUE(HvHASAUX(hv));
    EXPECT_EQ(HvRITER_get(hv), 3);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, RestrictedHashPlaceholders)
{
    HV *hv = new_hv();
    store_iv(hv, "k1", 1);
    store_iv(hv, "k2", 2);
    SvREADONLY_on((SV *)hv);
    EXPECT_NE(Tarq_hv_delete(hv, "k2", 2, 0), nullptr);
    EXPECT_EQ(HvTOTALKEYS(hv), 2);
    EXPECT_EQ(Tarq_hv_placeholders_get(hv), 1);
    EXPECT_EQ(HvUSEDKEYS(hv), 1);
    // Deleted key: fetch and exists find nothing, without error.
    EXPECT_EQ(fetch(hv, "k2"), nullptr);
    EXPECT_FALSE(Tarq_hv_exists(hv, "k2", 2));
    // Iteration skips it unless asked.
    EXPECT_EQ(Tarq_hv_iterinit(hv), 2);
    int n = 0;
    while (Tarq_hv_iternext_flags(hv, 0))
        n++;
    EXPECT_EQ(n, 1);
    Tarq_hv_iterinit(hv);
    n = 0;
    while (Tarq_hv_iternext_flags(hv, HV_ITER_PLACEHOLDERS))
        n++;
    EXPECT_EQ(n, 2);

    // Unknown keys: exists is false; fetch and delete die naming the key.
    EXPECT_FALSE(Tarq_hv_exists(hv, "k3", 2));
    DieResult r = run_dying([&] { Tarq_hv_fetch(hv, "k3", 2, 0); });
    EXPECT_TRUE(r.died);
    expect_key_message(r, "Attempt to access disallowed key 'k3' in a restricted hash");
    r = run_dying([&] { Tarq_hv_delete(hv, "k3", 2, 0); });
    expect_key_message(r, "Attempt to delete disallowed key 'k3' from a restricted hash");
    // A read-only value cannot be deleted.
    SvREADONLY_on(fetch(hv, "k1"));
    r = run_dying([&] { Tarq_hv_delete(hv, "k1", 2, 0); });
    expect_key_message(r, "Attempt to delete readonly key 'k1' from a restricted hash");
    SvREADONLY_off(fetch(hv, "k1"));

    // Clearing a restricted hash that holds a read-only value dies naming
    // the key.
    SvREADONLY_on(fetch(hv, "k1"));
    r = run_dying([&] { Tarq_hv_clear(hv); });
    expect_key_message(r, "Attempt to delete readonly key 'k1' from a restricted hash");
    SvREADONLY_off(fetch(hv, "k1"));

    // Storing into the placeholder is allowed and uses it up.
    store_iv(hv, "k2", 22);
    EXPECT_EQ(Tarq_hv_placeholders_get(hv), 0);
    EXPECT_EQ(SvIVX(fetch(hv, "k2")), 22);

    // Clearing keeps every key as a placeholder; stores are allowed later.
    Tarq_hv_clear(hv);
    EXPECT_EQ(HvTOTALKEYS(hv), 2);
    EXPECT_EQ(Tarq_hv_placeholders_get(hv), 2);
    EXPECT_EQ(fetch(hv, "k1"), nullptr);
    store_iv(hv, "k1", 5);
    EXPECT_EQ(SvIVX(fetch(hv, "k1")), 5);

    // Once unrestricted, the placeholders can be cleared away.
    SvREADONLY_off((SV *)hv);
    Tarq_hv_clear_placeholders(hv);
    EXPECT_EQ(HvTOTALKEYS(hv), 1);
    EXPECT_EQ(Tarq_hv_placeholders_get(hv), 0);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, SharedKeysAreCountedAndFreed)
{
    const IV before = HvTOTALKEYS(TQ_strtab);
    HV *a = new_hv();
    HV *b = new_hv();
    store_iv(a, "shared-key", 1);
    store_iv(b, "shared-key", 2);
    HE *ea = (HE *)Tarq_hv_common_key_len(a, "shared-key", 10, 0, nullptr, 0);
    HE *eb = (HE *)Tarq_hv_common_key_len(b, "shared-key", 10, 0, nullptr, 0);
    ASSERT_NE(ea, nullptr);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(HeKEY_hek(ea), HeKEY_hek(eb));
    EXPECT_EQ(SHARED_HEK_REFCNT(HeKEY_hek(ea)), 2u);
    EXPECT_EQ(HvTOTALKEYS(TQ_strtab), before + 1);
    SvREFCNT_dec((SV *)a);
    EXPECT_EQ(SHARED_HEK_REFCNT(HeKEY_hek(eb)), 1u);
    SvREFCNT_dec((SV *)b);
    EXPECT_EQ(HvTOTALKEYS(TQ_strtab), before);

    // The same bytes with other flags are another record.
    HEK *plain = Tarq_share_hek("k", 1, oaat("k"));
    const char utf8[] = "k";
    HEK *was = Tarq_share_hek("\xc3\xa9", -2, oaat("\xe9"));
    EXPECT_EQ(HEK_FLAGS(was), HVhek_WASUTF8);
    EXPECT_EQ(std::string(HEK_KEY(was), 1), "\xe9");
    EXPECT_EQ(HvTOTALKEYS(TQ_strtab), before + 2);
    // Releasing by the UTF-8 bytes finds the downgraded record.
    Tarq_unsharepvn("\xc3\xa9", -2, oaat("\xe9"));
    EXPECT_EQ(HvTOTALKEYS(TQ_strtab), before + 1);
    Tarq_unshare_hek(plain);
    EXPECT_EQ(HvTOTALKEYS(TQ_strtab), before);
    (void)utf8;
}

// Every key length lays out its record and count without the two
// touching: the bytes, the NUL and the flags byte stay as made while the
// count moves, through the table's own doublings.
TEST_F(HashTest, SharedRecordsOfEveryLength)
{
    const IV before = HvTOTALKEYS(TQ_strtab);
    const STRLEN max_before = HvMAX(TQ_strtab);
    std::vector<std::string> keys;
    for (int len = 0; len <= 40; len++)
        keys.push_back(std::string((size_t)len, (char)('a' + len % 26)) + "\x01");
    for (int i = 0; i < 3000; i++)
        keys.push_back("rec" + std::to_string(i));
    // Odd keys are UTF-8 with a character above Latin-1, so they stay UTF-8.
    for (size_t i = 1; i < keys.size(); i += 2)
        keys[i] += "\xc4\x80";
    std::vector<HEK *> heks;
    for (int round = 0; round < 3; round++)
        for (size_t i = 0; i < keys.size(); i++) {
            const std::string &k = keys[i];
            const bool utf8 = i % 2 == 1;
            HEK *h = Tarq_share_hek(k.data(), utf8 ? -(I32)k.size() : (I32)k.size(), oaat(k));
            if (round == 0)
                heks.push_back(h);
            else
                ASSERT_EQ(heks[i], h) << i;
        }
    EXPECT_GT(HvMAX(TQ_strtab), max_before);
    EXPECT_EQ(HvTOTALKEYS(TQ_strtab), before + (IV)keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        HEK *h = heks[i];
        ASSERT_EQ(3u, SHARED_HEK_REFCNT(h)) << i;
        ASSERT_EQ(std::string(HEK_KEY(h), (size_t)HEK_LEN(h)), keys[i]);
        EXPECT_EQ(0, HEK_KEY(h)[HEK_LEN(h)]);
        EXPECT_EQ(i % 2 == 1 ? HVhek_UTF8 : 0, HEK_FLAGS(h)) << i;
        Tarq_unshare_hek(h);
        Tarq_unshare_hek(h);
        ASSERT_EQ(1u, SHARED_HEK_REFCNT(h));
        EXPECT_EQ(std::string(HEK_KEY(h), (size_t)HEK_LEN(h)), keys[i]);
    }
    for (HEK *h : heks)
        Tarq_unshare_hek(h);
    EXPECT_EQ(HvTOTALKEYS(TQ_strtab), before);
}

// New entries and new key blocks are cut from one region, side by side,
// while freed ones are reused from their own lists: keys of every block
// size, shared by several hashes, stored and deleted at random against a
// model, then every hash listed and every key record released.
TEST_F(HashTest, EntriesAndKeyBlocksFromOneRegionStayApart)
{
    const IV shared_before = HvTOTALKEYS(TQ_strtab);
    std::vector<std::string> pool;
    for (int i = 0; i < 600; i++)
        pool.push_back(std::string((size_t)(i % 97), (char)('a' + i % 26)) + std::to_string(i));
    HV *hvs[4];
    std::unordered_map<std::string, IV> models[4];
    for (auto &h : hvs)
        h = new_hv();
    U32 rnd = 777;
    auto next = [&rnd] {
        rnd = rnd * 1103515245u + 12345u;
        return rnd >> 8;
    };
    for (int step = 0; step < 40000; step++) {
        const size_t w = next() % 4;
        const std::string &k = pool[next() % pool.size()];
        if (next() % 3) {
            store_iv(hvs[w], k, step);
            models[w][k] = step;
        } else {
            Tarq_hv_delete(hvs[w], k.data(), (I32)k.size(), G_DISCARD);
            models[w].erase(k);
        }
    }
    for (size_t w = 0; w < 4; w++) {
        std::unordered_map<std::string, IV> seen;
        Tarq_hv_iterinit(hvs[w]);
        while (HE *he = Tarq_hv_iternext(hvs[w])) {
            const std::string key(HeKEY(he), (size_t)HeKLEN(he));
            EXPECT_EQ(HeHASH(he), oaat(key)) << key;
            seen[key] = SvIVX(HeVAL(he));
        }
        EXPECT_EQ(seen, models[w]) << "hash " << w;
        SvREFCNT_dec((SV *)hvs[w]);
    }
    EXPECT_EQ(HvTOTALKEYS(TQ_strtab), shared_before);
}

// Keys of one length whose hashes are equal are told apart by their
// bytes, at every width the comparison takes in one piece: each pair
// shares a prefix or a suffix, so that the words read from either end
// both count.
TEST_F(HashTest, CollidingKeysOfOneLengthStayApart)
{
    const char *pairs[][2] = {
        {"ab2Jru", "ab6Edi"},
        {"abcqsjT", "abcQ9Q0"},
        {"QrzPYPOs", "anMaJzuF"},
        {"samefirscO2c", "samefirsgPJN"},
        {"pDqVvhh2samelast", "0fGjdWqPsamelast"},
        {"samefirsYxhlKmWtY", "samefirsO8CXoUl78"},
        {"uWcWxh4WEqC4JaBUnqtto", "SJUqDr2utyWVInMPmsO57"},
    };
    for (auto &p : pairs) {
        const std::string a = p[0], b = p[1];
        ASSERT_EQ(oaat(a), oaat(b)) << a;
        HV *hv = new_hv();
        store_iv(hv, a, 1);
        store_iv(hv, b, 2);
        EXPECT_EQ(HvTOTALKEYS(hv), 2) << a;
        ASSERT_NE(fetch(hv, a), nullptr);
        ASSERT_NE(fetch(hv, b), nullptr);
        EXPECT_EQ(SvIVX(fetch(hv, a)), 1) << a;
        EXPECT_EQ(SvIVX(fetch(hv, b)), 2) << b;
        HEK *ha = Tarq_share_hek(a.data(), (I32)a.size(), oaat(a));
        HEK *hb = Tarq_share_hek(b.data(), (I32)b.size(), oaat(b));
        EXPECT_NE(ha, hb) << a;
        Tarq_unshare_hek(ha);
        Tarq_unshare_hek(hb);
        SvREFCNT_dec((SV *)hv);
    }
}

TEST_F(HashTest, UnsharingAnUnknownKeyOnlyWarns)
{
    const IV before = HvTOTALKEYS(TQ_strtab);
    testing::internal::CaptureStderr();
    Tarq_unsharepvn("never", 5, oaat("never"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Attempt to free non-existent shared string 'never'"), std::string::npos) << err;
    EXPECT_EQ(err.find("(utf8)"), std::string::npos) << err;
    // A key that stays UTF-8 is named as such.
    testing::internal::CaptureStderr();
    Tarq_unsharepvn("\xc4\x80", -2, oaat("\xc4\x80"));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Attempt to free non-existent shared string '\xc4\x80' (utf8)"), std::string::npos) << err;
    EXPECT_EQ(HvTOTALKEYS(TQ_strtab), before);
}

TEST_F(HashTest, SharedTableRefusesTheGeneralOperation)
{
    // (a key no earlier test or compile has shared)
    DieResult r = run_dying([] { Tarq_hv_store(TQ_strtab, "strtab store probe", 18, &TQ_sv_undef, 0); });
    EXPECT_NE(r.message.find("Cannot modify shared string table in hv_store"), std::string::npos) << r.message;
    HEK *h = Tarq_share_hek("y", 1, oaat("y"));
    r = run_dying([] { Tarq_hv_delete(TQ_strtab, "y", 1, HV_DISCARD); });
    EXPECT_NE(r.message.find("Cannot modify shared string table in hv_delete"), std::string::npos) << r.message;
    Tarq_unshare_hek(h);
}

TEST_F(HashTest, CopyKeepsLayoutAndCopiesValues)
{
    HV *src = new_hv();
    for (U32 b = 0; b < 3; b++)
        store_iv(src, colliding_keys(1, 7, b * 2, "p")[0], b);
    Tarq_hv_store(src, "undef", 5, &TQ_sv_undef, 0);
    HV *copy = Tarq_newHVhv(src);
    EXPECT_EQ(HvMAX(copy), 7u);
    EXPECT_EQ(HvFILL(copy), HvFILL(src));
    EXPECT_EQ(HvTOTALKEYS(copy), 4);
    for (U32 b = 0; b < 3; b++) {
        const std::string k = colliding_keys(1, 7, b * 2, "p")[0];
        SV *v = fetch(copy, k);
        ASSERT_NE(v, nullptr);
        EXPECT_NE(v, fetch(src, k));
        EXPECT_EQ(SvIVX(v), (IV)b);
    }
    EXPECT_EQ(fetch(copy, "undef"), &TQ_sv_undef);
    SvREFCNT_dec((SV *)src);
    EXPECT_EQ(SvIVX(fetch(copy, colliding_keys(1, 7, 2, "p")[0])), 1);
    SvREFCNT_dec((SV *)copy);
    // A magical source is copied through its iterator into a table sized
    // for its used buckets, and its iterator is left where it was.
    HV *magical = new_hv();
    for (U32 b = 0; b < 3; b++)
        store_iv(magical, colliding_keys(1, 7, b * 2, "p")[0], b);
    Tarq_sv_magicext((SV *)magical, nullptr, '~', nullptr, nullptr, 0);
    ASSERT_TRUE(SvRMAGICAL(magical));
    Tarq_hv_iterinit(magical);
    HE *const at = Tarq_hv_iternext(magical);
    HV *mcopy = Tarq_newHVhv(magical);
    EXPECT_EQ(HvMAX(mcopy), 3u);
    EXPECT_EQ(HvTOTALKEYS(mcopy), 3);
    EXPECT_EQ(HvEITER_get(magical), at);
    EXPECT_EQ(SvIVX(fetch(mcopy, colliding_keys(1, 7, 4, "p")[0])), 2);
    SvREFCNT_dec((SV *)mcopy);
    SvREFCNT_dec((SV *)magical);

    HV *empty = Tarq_newHVhv(nullptr);
    EXPECT_EQ(HvTOTALKEYS(empty), 0);
    SvREFCNT_dec((SV *)empty);
}

TEST_F(HashTest, ClearAndUndef)
{
    HV *hv = new_hv();
    for (int i = 0; i < 20; i++)
        store_iv(hv, "c" + std::to_string(i), i);
    const size_t max = HvMAX(hv);
    EXPECT_GT(max, 7u);
    Tarq_hv_iterinit(hv);
    Tarq_hv_clear(hv);
    EXPECT_EQ(HvTOTALKEYS(hv), 0);
    EXPECT_EQ(HvFILL(hv), 0u);
    EXPECT_EQ(HvMAX(hv), max);
    EXPECT_EQ(fetch(hv, "c1"), nullptr);
    store_iv(hv, "again", 1);
    EXPECT_EQ(SvIVX(fetch(hv, "again")), 1);
    Tarq_hv_undef(hv);
    EXPECT_EQ(HvMAX(hv), 7u);
    EXPECT_EQ(HvARRAY(hv), nullptr);
    EXPECT_EQ(HvTOTALKEYS(hv), 0);
    store_iv(hv, "after", 2);
    EXPECT_EQ(SvIVX(fetch(hv, "after")), 2);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(HashTest, PackageNameIsASharedKey)
{
    HV *hv = new_hv();
    Tarq_hv_name_set(hv, "Some::Pkg", 9, 0);
    ASSERT_NE(HvNAME_get(hv), nullptr);
    EXPECT_STREQ(HvNAME_get(hv), "Some::Pkg");
    EXPECT_EQ(HvNAMELEN_get(hv), 9);
    EXPECT_EQ(HEK_HASH(HvNAME_HEK(hv)), oaat("Some::Pkg"));
    Tarq_hv_name_set(hv, nullptr, 0, 0);
    EXPECT_EQ(HvNAME_get(hv), nullptr);
    SvREFCNT_dec((SV *)hv);
}

} // namespace

namespace {

// ---- the lexical-hints chain ---------------------------------------------

refcounted_he *add_hint(refcounted_he *chain, const char *key, SV *value, bool utf8 = false)
{
    SV *k = Tarq_sv_2mortal(Tarq_newSVpvn(key, strlen(key)));
    if (utf8)
        SvUTF8_on(k);
    refcounted_he *he = Tarq_refcounted_he_new(chain, k, value);
    if (value != &TQ_sv_placeholder)
        SvREFCNT_dec(value);
    return he;
}

SV *hint(const refcounted_he *chain, const char *key)
{
    return Tarq_refcounted_he_fetch(chain, nullptr, key, strlen(key), 0, 0);
}

class HintsTest : public tq::InterpTest {};

TEST_F(HintsTest, NewestNodeWinsAndDeletionHides)
{
    refcounted_he *c = add_hint(nullptr, "k", Tarq_newSViv(1));
    c = add_hint(c, "j", Tarq_newSViv(2));
    SV *v = hint(c, "k");
    ASSERT_TRUE(SvIOK(v));
    EXPECT_EQ(SvIVX(v), 1);
    HV *hv = Tarq_refcounted_he_chain_2hv(c);
    EXPECT_EQ(HvTOTALKEYS(hv), 2);
    EXPECT_EQ(SvIVX(fetch(hv, "j")), 2);
    SvREFCNT_dec((SV *)hv);

    c = add_hint(c, "k", Tarq_newSVpvn("x", 1));
    v = hint(c, "k");
    ASSERT_TRUE(SvPOK(v));
    EXPECT_EQ(std::string(SvPVX(v), SvCUR(v)), "x");
    EXPECT_TRUE(SvREADONLY(v));
    c = add_hint(c, "k", &TQ_sv_placeholder);
    EXPECT_EQ(hint(c, "k"), &TQ_sv_placeholder);
    EXPECT_EQ(hint(c, "absent"), &TQ_sv_placeholder);
    hv = Tarq_refcounted_he_chain_2hv(c);
    EXPECT_EQ(HvTOTALKEYS(hv), 1);
    EXPECT_EQ(fetch(hv, "k"), nullptr);
    EXPECT_NE(fetch(hv, "j"), nullptr);
    SvREFCNT_dec((SV *)hv);
    Tarq_refcounted_he_free(c);
    EXPECT_EQ(hint(nullptr, "k"), &TQ_sv_placeholder);
}

TEST_F(HintsTest, ValueKinds)
{
    SV *uv = Tarq_newSVuv((UV)IV_MAX + 1);
    refcounted_he *c = add_hint(nullptr, "u", uv);
    c = add_hint(c, "n", Tarq_newSV(0));
    c = add_hint(c, "f", Tarq_newSVnv(3.5));
    SV *v = hint(c, "f");
    ASSERT_TRUE(SvPOK(v));
    EXPECT_EQ(std::string(SvPVX(v), SvCUR(v)), "3.5");
    v = hint(c, "u");
    EXPECT_TRUE(SvIsUV(v));
    EXPECT_EQ(SvUVX(v), (UV)IV_MAX + 1);
    v = hint(c, "n");
    EXPECT_NE(v, &TQ_sv_placeholder);
    EXPECT_FALSE(SvOK(v));
    Tarq_refcounted_he_free(c);
}

TEST_F(HintsTest, Utf8KeysAreStoredAsBytesAndNotDowngradedOnFetch)
{
    refcounted_he *c = add_hint(nullptr, "\xc3\xa9", Tarq_newSViv(7), true);
    EXPECT_EQ(HEK_LEN(c->refcounted_he_hek), 1);
    EXPECT_TRUE(HEK_FLAGS(c->refcounted_he_hek) & HVhek_WASUTF8);
    SV *k = Tarq_sv_2mortal(Tarq_newSVpvn("\xc3\xa9", 2));
    SvUTF8_on(k);
    EXPECT_EQ(Tarq_refcounted_he_fetch(c, k, nullptr, 0, 0, 0), &TQ_sv_placeholder);
    SV *v = hint(c, "\xe9");
    ASSERT_NE(v, &TQ_sv_placeholder);
    EXPECT_EQ(SvIVX(v), 7);
    Tarq_refcounted_he_free(c);
}

TEST_F(HintsTest, LabelsAndSharedTails)
{
    refcounted_he *tail = add_hint(nullptr, "k", Tarq_newSViv(1));
    EXPECT_EQ(Tarq_fetch_cop_label(tail, nullptr, nullptr), nullptr);
    // A second chain shares the tail; each holds one reference to it.
    tail->refcounted_he_refcnt++;
    refcounted_he *a = Tarq_store_cop_label(tail, "LOOP");
    refcounted_he *b = add_hint(tail, "j", Tarq_newSViv(2));
    STRLEN len = 0;
    U32 flags = 99;
    const char *label = Tarq_fetch_cop_label(a, &len, &flags);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::string(label, len), "LOOP");
    EXPECT_EQ(flags, 0u);
    // A label below the head is not found.
    refcounted_he *above = add_hint(a, "x", Tarq_newSViv(3));
    EXPECT_EQ(Tarq_fetch_cop_label(above, nullptr, nullptr), nullptr);
    Tarq_refcounted_he_free(above);
    EXPECT_EQ(tail->refcounted_he_refcnt, 1u);
    EXPECT_EQ(SvIVX(hint(b, "k")), 1);
    Tarq_refcounted_he_free(b);
}

} // namespace

namespace {

// ---- freeing with destructors that store into the hash being freed -------

HV *g_target;
int g_stores_left;
SV *make_reentrant_value();

// A free callback that stores into g_target while it is being emptied:
// a batch of plain keys (growing the table), and while stores are left,
// one more value that carries this callback again.
int store_on_free(SV *, MAGIC *)
{
    static int serial;
    for (int i = 0; i < 20; i++) {
        std::string k = "late" + std::to_string(serial++);
        Tarq_hv_store(g_target, k.data(), (I32)k.size(), Tarq_newSViv(i), 0);
    }
    if (g_stores_left-- > 0) {
        std::string k = "again" + std::to_string(serial++);
        Tarq_hv_store(g_target, k.data(), (I32)k.size(), make_reentrant_value(), 0);
    }
    return 0;
}

const MagicVtbl reentrant_vtbl = {nullptr, nullptr, nullptr, nullptr, store_on_free, nullptr, nullptr, nullptr};

SV *make_reentrant_value()
{
    SV *sv = Tarq_newSV_type(SVt_PVMG);
    Tarq_sv_magicext(sv, nullptr, '~', &reentrant_vtbl, nullptr, 0);
    return sv;
}

TEST_F(HashTest, FreeingSurvivesDestructorsThatStoreIntoTheHash)
{
    // A few passes: the hash ends up empty, with its own bucket count.
    g_target = new_hv();
    store_iv(g_target, "a", 1);
    Tarq_hv_store(g_target, "b", 1, make_reentrant_value(), 0);
    g_stores_left = 3;
    Tarq_hv_clear(g_target);
    EXPECT_EQ(HvTOTALKEYS(g_target), 0);
    EXPECT_EQ(HvFILL(g_target), 0u);
    EXPECT_EQ(HvMAX(g_target), 7u);
    for (size_t i = 0; i <= HvMAX(g_target); i++)
        EXPECT_EQ(HvARRAY(g_target)[i], nullptr);
    SvREFCNT_dec((SV *)g_target);

    // A destructor that always stores again: the 100th pass gives up.
    g_target = new_hv();
    Tarq_hv_store(g_target, "b", 1, make_reentrant_value(), 0);
    g_stores_left = 1000;
    DieResult r = run_dying([] { Tarq_hv_clear(g_target); });
    EXPECT_TRUE(r.died);
    EXPECT_NE(r.message.find("panic: hfreeentries failed to free hash - something is repeatedly re-creating "
                             "entries"),
              std::string::npos)
        << r.message;
    g_stores_left = 0;
    Tarq_hv_undef(g_target);
    EXPECT_EQ(HvTOTALKEYS(g_target), 0);
    SvREFCNT_dec((SV *)g_target);
}

} // namespace

namespace {

// Random stores, deletes, fetches and walks against a model, with a key
// pool that includes a run of colliding keys (so that the table splits and
// rehashes on the way); the table's counts are checked against its chains.
TEST_F(HashTest, RandomOperationsAgreeWithAModel)
{
    U32 saved_seed = TQ_rehash_seed;
    TQ_rehash_seed = 0x2468ace1;
    std::vector<std::string> pool;
    for (int i = 0; i < 300; i++)
        pool.push_back("r" + std::to_string(i));
    for (auto &k : colliding_keys(40, 0x3ff, 9, "x"))
        pool.push_back(k);
    pool.push_back(std::string("n\0l", 3));
    pool.push_back("");

    HV *hv = new_hv();
    std::unordered_map<std::string, IV> model;
    U32 rnd = 12345;
    auto next = [&rnd] {
        rnd = rnd * 1103515245u + 12345u;
        return rnd >> 8;
    };
    for (int step = 0; step < 20000; step++) {
        const std::string &k = pool[next() % pool.size()];
        switch (next() % 4) {
        case 0:
        case 1:
            store_iv(hv, k, step);
            model[k] = step;
            break;
        case 2: {
            SV *old = Tarq_hv_delete(hv, k.data(), (I32)k.size(), 0);
            auto it = model.find(k);
            ASSERT_EQ(old != nullptr, it != model.end()) << k;
            if (old) {
                EXPECT_EQ(SvIVX(old), it->second);
                model.erase(it);
            }
            break;
        }
        default: {
            SV *v = fetch(hv, k);
            auto it = model.find(k);
            ASSERT_EQ(v != nullptr, it != model.end()) << k;
            if (v) {
                EXPECT_EQ(SvIVX(v), it->second);
            }
        }
        }
        if (step % 1000 == 0)
            FREETMPS;
    }
    ASSERT_EQ(HvTOTALKEYS(hv), (IV)model.size());
    size_t used = 0, entries = 0;
    for (size_t b = 0; b <= HvMAX(hv); b++) {
        used += HvARRAY(hv)[b] != nullptr;
        for (HE *e = HvARRAY(hv)[b]; e; e = HeNEXT(e)) {
            entries++;
            EXPECT_EQ(HeHASH(e) & HvMAX(hv), b);
        }
    }
    EXPECT_EQ(HvFILL(hv), used);
    EXPECT_EQ(entries, model.size());
    EXPECT_TRUE(HvREHASH(hv));
    std::unordered_map<std::string, int> seen;
    Tarq_hv_iterinit(hv);
    while (HE *he = Tarq_hv_iternext(hv))
        seen[std::string(HeKEY(he), (size_t)HeKLEN(he))]++;
    EXPECT_EQ(seen.size(), model.size());
    for (auto &kv : seen)
        EXPECT_EQ(kv.second, 1) << kv.first;
    SvREFCNT_dec((SV *)hv);
    TQ_rehash_seed = saved_seed;
}

} // namespace
