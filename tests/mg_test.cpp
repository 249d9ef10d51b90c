// Magic records, their dispatch, and weak references.
#include <cstring>
#include <string>

#include "tq_test.h"

namespace {

// Attaches magic records with small logging callbacks to plain values, drives get, set, copy,
// localise, length and removal through them, and then checks the log, the flags and the reference
// counts. The callbacks write to g_log, which a test has to point at its own string before any of
// them runs. Calls that may die go through tq_catch, which gives 0 when nothing died, and a test
// that built values releases its references at the end. The later tests use the same helpers on
// weak references, where the referent keeps a list of the references to clear when it is freed.
class Magic : public TqTest {};

// A log of the callbacks that ran, one letter each.
std::string *g_log;
// Counts runs of log_set. It is shared by the whole file, so a test that reads it sets it to 0
// first.
int g_sets;

// Appends the record's tag from mg_private, so the order of letters in the log is the order in
// which the records ran.
int log_get(SV *, MAGIC *mg)
{
    *g_log += (char)mg->mg_private;
    return 0;
}

// Only the first slot, get, is filled. A record with this table is enough to make the value
// SvGMAGICAL.
MagicVtbl vtbl_log = {log_get, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Adds a record 'C' to the value the first time it runs.
int adding_get(SV *sv, MAGIC *mg)
{
    *g_log += (char)mg->mg_private;
    // The guard makes the addition happen once. Without it a second read would put another C on
    // the chain and the expected "CAB" would no longer hold.
    if (!Tarq_mg_find(sv, 'C')) {
        MAGIC *added = Tarq_sv_magicext(sv, nullptr, 'C', &vtbl_log, nullptr, 0);
        // log_get prints mg_private, so the tag must be set before the new record gets its turn in
        // the same read.
        added->mg_private = 'C';
    }
    return 0;
}
MagicVtbl vtbl_adding = {adding_get, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Takes its own record and 'B' off the value while the read is still walking the chain. The tag is
// logged first because mg must not be used once 'R' has been removed.
int removing_get(SV *sv, MAGIC *mg)
{
    *g_log += (char)mg->mg_private;
    Tarq_sv_unmagic(sv, 'R');
    Tarq_sv_unmagic(sv, 'B');
    return 0;
}
MagicVtbl vtbl_removing = {removing_get, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The counterpart of log_get for set magic. It also counts, for tests that care only about how
// often it ran.
int log_set(SV *, MAGIC *mg)
{
    *g_log += (char)mg->mg_private;
    g_sets++;
    return 0;
}
MagicVtbl vtbl_set = {nullptr, log_set, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Puts a new record at the head of the chain, so the record attached last runs first. The letter
// is what mg_find and sv_unmagic look for, while the tag is only what the callbacks log; the two
// may differ, as with 'Q' and 'a'. The record is returned so that a test can change its flags.
MAGIC *attach(SV *sv, int letter, MagicVtbl *vt, char tag)
{
    MAGIC *mg = Tarq_sv_magicext(sv, nullptr, letter, vt, nullptr, 0);
    mg->mg_private = (U16)tag;
    return mg;
}

TEST_F(Magic, NumberedTables)
{
    // Covers both ends and the gap: 11 lies between two valid numbers, 30 is one past the last
    // table and -1 is below the first. All three must give null rather than a neighbouring table.
    const struct {
        int n;
        MagicVtbl *want;
    } cases[] = {
        {0, &TQ_vtbl_sv},     {1, &TQ_vtbl_env},      {10, &TQ_vtbl_arylen}, {11, nullptr},
        {12, &TQ_vtbl_mglob}, {23, &TQ_vtbl_collxfrm}, {28, &TQ_vtbl_backref}, {29, &TQ_vtbl_utf8},
        {30, nullptr},        {-1, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.want, Tarq_get_vtbl(c.n)) << c.n;
}

TEST_F(Magic, StandardAttachPicksTablesAndRefusesDuplicates)
{
    SV *sv = Tarq_newSViv(1);
    // No table is passed, so sv_magic has to choose one from the letter. Each letter is attached
    // twice, and the second call must succeed without adding a record.
    ASSERT_EQ(0, tq_catch([sv] {
                  Tarq_sv_magic(sv, nullptr, 'g', nullptr, 0);
                  Tarq_sv_magic(sv, nullptr, 'g', nullptr, 0);
                  Tarq_sv_magic(sv, nullptr, 't', nullptr, 0);
                  Tarq_sv_magic(sv, nullptr, 't', nullptr, 0);
              }));
    int g = 0, t = 0;
    // The chain is walked by hand because mg_find returns a single record and could not show a
    // duplicate.
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        g += mg->mg_type == 'g';
        t += mg->mg_type == 't';
    }
    EXPECT_EQ(1, g);
    EXPECT_EQ(1, t);
    EXPECT_EQ(&TQ_vtbl_mglob, Tarq_mg_find(sv, 'g')->mg_virtual);
    // The length passed was 0, so the low bit of mg_len was set by the attaching itself.
    EXPECT_EQ(1, Tarq_mg_find(sv, 't')->mg_len & 1);
    EXPECT_EQ(0, tq_catch([sv] { SvREFCNT_dec(sv); }));
}

TEST_F(Magic, AttachErrors)
{
    SV *ro = Tarq_newSViv(1);
    SvREADONLY_on(ro);
    // pos magic is allowed on a read-only value, substr magic is not.
    EXPECT_EQ(0, tq_catch([ro] { Tarq_sv_magic(ro, nullptr, 'g', nullptr, 0); }));
    std::string err;
    // The result 2 is what tq_catch reports for a die, as opposed to 0 for a normal return.
    EXPECT_EQ(2, tq_catch_stderr([ro] { Tarq_sv_magic(ro, nullptr, 'x', nullptr, 0); }, &err));
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted")) << err;
    SV *sv = Tarq_newSViv(1);
    // This value is writable, so the failure can only come from the unknown letter. The message
    // gives it in octal: 'Z' is 90, which is 132.
    EXPECT_EQ(2, tq_catch_stderr([sv] { Tarq_sv_magic(sv, nullptr, 'Z', nullptr, 0); }, &err));
    EXPECT_NE(std::string::npos, err.find("Don't know how to handle magic of type \\132")) << err;
    SvREADONLY_off(ro);
    EXPECT_EQ(0, tq_catch([ro, sv] {
                  SvREFCNT_dec(ro);
                  SvREFCNT_dec(sv);
              }));
}

TEST_F(Magic, ObjectsAndNamesAreOwnedUnlessThatMakesALoop)
{
    SV *sv = Tarq_newSViv(1);
    SV *obj = Tarq_newSViv(2);
    // A value that is its own magic object is not counted. If it were, the record would keep the
    // value alive and the value would keep the record, and the count could never reach zero.
    MAGIC *self = Tarq_sv_magicext(sv, sv, '~', nullptr, nullptr, 0);
    EXPECT_FALSE(self->mg_flags & MGf_REFCOUNTED);
    EXPECT_EQ(1u, SvREFCNT(sv));
    MAGIC *other = Tarq_sv_magicext(sv, obj, '~', nullptr, "name", 4);
    EXPECT_TRUE(other->mg_flags & MGf_REFCOUNTED);
    // One count is the test's and one is the record's. Freeing sv frees the record and gives its
    // count back, which leaves 1 below.
    EXPECT_EQ(2u, SvREFCNT(obj));
    EXPECT_EQ(0, memcmp(other->mg_ptr, "name", 4));
    EXPECT_EQ(0, tq_catch([sv, obj] {
                  SvREFCNT_dec(sv);
                  EXPECT_EQ(1u, SvREFCNT(obj));
                  SvREFCNT_dec(obj);
              }));
}

TEST_F(Magic, RemovingTheLastRecordRestoresPublicFlags)
{
    std::string log;
    g_log = &log;
    SV *sv = Tarq_newSViv(5);
    // While get magic is present the public integer flag is off and only the private one is on, so
    // a reader that tests SvIOK cannot skip the callback. Removing the last record turns the
    // public flag on again.
    attach(sv, 'Q', &vtbl_log, 'a');
    EXPECT_TRUE(SvGMAGICAL(sv));
    EXPECT_FALSE(SvIOK(sv));
    EXPECT_TRUE(SvIOKp(sv));
    ASSERT_EQ(0, tq_catch([sv] { Tarq_sv_unmagic(sv, 'Q'); }));
    EXPECT_FALSE(SvMAGICAL(sv));
    EXPECT_TRUE(SvIOK(sv));
    EXPECT_EQ(0, tq_catch([sv] { SvREFCNT_dec(sv); }));
}

TEST_F(Magic, GetRunsNewRecordsThenResumes)
{
    std::string log;
    g_log = &log;
    SV *sv = Tarq_newSViv(5);
    attach(sv, 'B', &vtbl_log, 'B');
    attach(sv, 'A', &vtbl_adding, 'A');  // head: runs first, adds C
    // mg_get keeps its state on the save stack while callbacks run. Comparing the index before and
    // after shows that the entry was popped.
    const I32 ss = TQ_savestack_ix;
    ASSERT_EQ(0, tq_catch([sv] { Tarq_mg_get(sv); }));
    // A runs first and puts C in front of itself. The walk then runs the new record C and goes on
    // with B behind A, so nothing is missed or run twice.
    EXPECT_EQ("ACB", log);
    EXPECT_EQ(ss, TQ_savestack_ix) << "the state and its entry are popped";
    // A read leaves the public flags off, so the next read runs get again.
    EXPECT_FALSE(SvIOK(sv));
    EXPECT_TRUE(SvIOKp(sv));
    EXPECT_TRUE(SvGMAGICAL(sv));
    log.clear();
    ASSERT_EQ(0, tq_catch([sv] { Tarq_mg_get(sv); }));
    // C is now the head of the chain, and A finds it there and adds nothing, so the second read is
    // a plain walk.
    EXPECT_EQ("CAB", log);
    EXPECT_EQ(0, tq_catch([sv] { SvREFCNT_dec(sv); }));
}

TEST_F(Magic, GetStopsWhenACallbackRemovesAllMagic)
{
    std::string log;
    g_log = &log;
    SV *sv = Tarq_newSViv(5);
    attach(sv, 'B', &vtbl_log, 'B');
    attach(sv, 'R', &vtbl_removing, 'R');
    ASSERT_EQ(0, tq_catch([sv] { Tarq_mg_get(sv); }));
    // R was attached last and runs first. It removes B before B's turn, so the walk must notice
    // that the chain is gone and not follow a pointer to a removed record.
    EXPECT_EQ("R", log);
    EXPECT_FALSE(SvMAGICAL(sv));
    EXPECT_EQ(0, tq_catch([sv] { SvREFCNT_dec(sv); }));
}

// Drops the caller's reference while the value is read.
int dropping_get(SV *sv, MAGIC *)
{
    // The test holds the only reference, so from here on only mg_get's own hold keeps the value
    // alive until the walk ends.
    SvREFCNT_dec(sv);
    return 0;
}
MagicVtbl vtbl_dropping = {dropping_get, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(Magic, GetOnAValueOnlyTheCallHoldsLeavesItUndefined)
{
    SV *sv = Tarq_newSViv(7);
    attach(sv, 'D', &vtbl_dropping, 'D');
    ASSERT_EQ(0, tq_catch([sv] { Tarq_mg_get(sv); }));
    // This count belongs to the temporaries, not to the test: free_tmps below frees the value. For
    // the same reason the test has no SvREFCNT_dec of its own at the end.
    EXPECT_EQ(1u, SvREFCNT(sv));
    EXPECT_FALSE(SvOK(sv));
    ASSERT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
    EXPECT_TRUE(SvIS_FREED(sv));
}

TEST_F(Magic, SetClearsSkipAndHonoursScopeExitRestore)
{
    std::string log;
    g_log = &log;
    g_sets = 0;
    SV *sv = Tarq_newSViv(5);
    MAGIC *t = attach(sv, 't', &vtbl_set, 't');  // not container magic
    attach(sv, '~', &vtbl_set, '~');              // container magic
    // Set on purpose, so that the check after mg_set shows that a write clears it.
    t->mg_flags |= MGf_GSKIP;
    ASSERT_EQ(0, tq_catch([sv] { Tarq_mg_set(sv); }));
    EXPECT_EQ("~t", log);
    EXPECT_FALSE(t->mg_flags & MGf_GSKIP);
    log.clear();
    // With this value only container magic runs on a write, so the log has "~" and no "t". It goes
    // back to 0 at once because every later mg_set reads the same global.
    TQ_localizing = 2;
    ASSERT_EQ(0, tq_catch([sv] { Tarq_mg_set(sv); }));
    TQ_localizing = 0;
    EXPECT_EQ("~", log);
    EXPECT_EQ(0, tq_catch([sv] { SvREFCNT_dec(sv); }));
}

TEST_F(Magic, LocalizeCopiesContainerRecordsOnly)
{
    SV *sv = Tarq_newSViv(5);
    SV *nsv = Tarq_newSV_type(SVt_NULL);
    ASSERT_EQ(0, tq_catch([sv, nsv] {
                  Tarq_sv_magic(sv, nullptr, 'g', nullptr, 0);
                  Tarq_sv_magic(sv, nullptr, '~', nullptr, 0);
                  // Of the two records only '~' is carried over to the new value. The position
                  // record 'g' belongs to the old string and stays behind.
                  Tarq_mg_localize(sv, nsv, true);
              }));
    EXPECT_NE(nullptr, Tarq_mg_find(nsv, '~'));
    EXPECT_EQ(nullptr, Tarq_mg_find(nsv, 'g'));
    EXPECT_EQ(0, tq_catch([sv, nsv] {
                  SvREFCNT_dec(sv);
                  SvREFCNT_dec(nsv);
              }));
}

TEST_F(Magic, CopyGivesElementsTheLowerCaseLetter)
{
    SV *container = Tarq_newSV_type(SVt_PVAV);
    SV *elem = Tarq_newSV_type(SVt_NULL);
    // Starts at -1 so that a copy that never ran cannot be mistaken for one that found nothing to
    // copy.
    int count = -1;
    ASSERT_EQ(0, tq_catch([container, elem, &count] {
                  // The record has no object. The copy on the element therefore gets a reference
                  // to the container itself, and its letter changes from 'P' to 'p'.
                  Tarq_sv_magicext(container, nullptr, 'P', &TQ_vtbl_pack, nullptr, 0);
                  count = Tarq_mg_copy(container, elem, nullptr, 0);
              }));
    EXPECT_EQ(1, count);
    MAGIC *p = Tarq_mg_find(elem, 'p');
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(p->mg_obj && SvROK(p->mg_obj));
    EXPECT_EQ(container, SvRV(p->mg_obj));
    EXPECT_EQ(0, tq_catch([container, elem] {
                  // The element goes first and then the temporaries, as either may still hold the
                  // reference to the container. The container is released last.
                  SvREFCNT_dec(elem);
                  Tarq_free_tmps();
                  SvREFCNT_dec(container);
              }));
}

TEST_F(Magic, LengthCountsCharactersOutsideBytes)
{
    // Two bytes that are one character in UTF-8, so the two ways of counting give different
    // results.
    SV *sv = Tarq_newSVpvn("\xc3\xa9", 2);
    SvUTF8_on(sv);
    U32 chars = 0, bytes = 0;
    static COP cop;
    ASSERT_EQ(0, tq_catch([sv, &chars, &bytes] {
                  Tarq_sv_magic(sv, nullptr, '~', nullptr, 0);
                  chars = Tarq_mg_length(sv);
                  // The same value is measured again with this hint set in the current statement,
                  // and now the length is 2 bytes instead of 1 character.
                  cop.hints = 0x08;
                  TQ_curcop = &cop;
                  bytes = Tarq_mg_length(sv);
                  TQ_curcop = nullptr;
              }));
    EXPECT_EQ(1u, chars);
    EXPECT_EQ(2u, bytes);
    EXPECT_EQ(0, tq_catch([sv] { SvREFCNT_dec(sv); }));
}

TEST_F(Magic, SizeWithoutLenCallback)
{
    AV *av = (AV *)Tarq_newSV_type(SVt_PVAV);
    SV *sv = Tarq_newSViv(1);
    SSize_t n = 0;
    std::string err;
    ASSERT_EQ(0, tq_catch([av, &n] {
                  Tarq_av_push(av, Tarq_newSViv(1));
                  Tarq_av_push(av, Tarq_newSViv(2));
                  Tarq_sv_magic((SV *)av, nullptr, '~', nullptr, 0);
                  n = Tarq_mg_size((SV *)av);
              }));
    // For an array the size is the last index and not the count: two elements have the indexes 0
    // and 1. A plain integer has no such fallback and dies below.
    EXPECT_EQ(1, n);
    EXPECT_EQ(2, tq_catch_stderr(
                     [sv] {
                         Tarq_sv_magic(sv, nullptr, '~', nullptr, 0);
                         Tarq_mg_size(sv);
                     },
                     &err));
    EXPECT_NE(std::string::npos, err.find("Size magic not implemented")) << err;
    EXPECT_EQ(0, tq_catch([av, sv] {
                  SvREFCNT_dec((SV *)av);
                  SvREFCNT_dec(sv);
              }));
}

// ---- weak references ----

class WeakRef : public TqTest {};

TEST_F(WeakRef, FreeingTheReferentClearsTheWeakReference)
{
    g_sets = 0;
    // Only g_sets is checked, but log_set also writes through g_log, so it needs a live string
    // here.
    std::string log;
    g_log = &log;
    SV *av = Tarq_newSV_type(SVt_PVAV);
    // The noinc form takes over the count the array was created with, and the plain newRV below
    // adds a second. Weakening gives that second one back, so strong is then the sole owner.
    SV *strong = Tarq_newRV_noinc(av);
    SV *weak = Tarq_newRV(av);
    Tarq_sv_upgrade(weak, SVt_PVMG);
    attach(weak, '~', &vtbl_set, 'w');
    ASSERT_EQ(0, tq_catch([weak] { Tarq_sv_rvweaken(weak); }));
    EXPECT_TRUE(SvWEAKREF(weak));
    EXPECT_EQ(1u, SvREFCNT(av));
    EXPECT_FALSE(SvIS_FREED(av));
    ASSERT_EQ(0, tq_catch([strong] { SvREFCNT_dec(strong); }));
    EXPECT_TRUE(SvIS_FREED(av));
    EXPECT_FALSE(SvROK(weak));
    EXPECT_FALSE(SvOK(weak));
    EXPECT_EQ(1, g_sets) << "set magic runs on the cleared reference";
    EXPECT_EQ(0, tq_catch([weak] { SvREFCNT_dec(weak); }));
}

TEST_F(WeakRef, HashReferent)
{
    SV *hv = Tarq_newSV_type(SVt_PVHV);
    SV *strong = Tarq_newRV_noinc(hv);
    SV *weak = Tarq_newRV(hv);
    // Weakening must come before the release. In the other order weak would still own a count and
    // the hash would survive.
    ASSERT_EQ(0, tq_catch([weak, strong] {
                  Tarq_sv_rvweaken(weak);
                  SvREFCNT_dec(strong);
              }));
    EXPECT_TRUE(SvIS_FREED(hv));
    EXPECT_FALSE(SvROK(weak));
    EXPECT_EQ(0, tq_catch([weak] { SvREFCNT_dec(weak); }));
}

TEST_F(WeakRef, DroppingOneOfTwoWeakReferences)
{
    SV *target = Tarq_newSViv(3);
    SV *w1 = Tarq_newRV(target);
    SV *w2 = Tarq_newRV(target);
    ASSERT_EQ(0, tq_catch([w1, w2] {
                  Tarq_sv_rvweaken(w1);
                  Tarq_sv_rvweaken(w2);
                  // Freeing a weak reference must take its entry off the target's list. A leftover
                  // entry would point to a freed value when the target is freed later.
                  SvREFCNT_dec(w1);
              }));
    MAGIC *mg = Tarq_mg_find(target, '<');
    ASSERT_NE(nullptr, mg);
    AV *list = (AV *)mg->mg_obj;
    // AvFILLp is the last index, so 0 means one entry, and that entry is w2.
    EXPECT_EQ(0, AvFILLp(list));
    EXPECT_EQ(w2, AvARRAY(list)[0]);
    // The target had three counts: the test's and one for each reference. Weakening gave two back,
    // and dropping w1 took no more.
    EXPECT_EQ(1u, SvREFCNT(target));
    ASSERT_EQ(0, tq_catch([target] { SvREFCNT_dec(target); }));
    EXPECT_FALSE(SvROK(w2));
    EXPECT_EQ(0, tq_catch([w2] { SvREFCNT_dec(w2); }));
}

TEST_F(WeakRef, WeakeningErrorsAndRepeats)
{
    SV *target = Tarq_newSViv(3);
    SV *ref = Tarq_newRV(target);
    SV *num = Tarq_newSViv(1);
    SV *undef = Tarq_newSV_type(SVt_NULL);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([num] { Tarq_sv_rvweaken(num); }, &err));
    EXPECT_NE(std::string::npos, err.find("Can't weaken a nonreference")) << err;
    // An undefined value is accepted and left as it was, unlike the number above, which dies.
    EXPECT_EQ(0, tq_catch([undef] { Tarq_sv_rvweaken(undef); }));
    EXPECT_FALSE(SvOK(undef));
    const U8 dowarn = TQ_dowarn;
    // The repeat is only a warning, so warnings have to be on for the message to appear. The old
    // setting is put back afterwards.
    TQ_dowarn = WARN_FLAG_ON;
    EXPECT_EQ(0, tq_catch_stderr(
                     [ref] {
                         Tarq_sv_rvweaken(ref);
                         Tarq_sv_rvweaken(ref);
                     },
                     &err));
    TQ_dowarn = dowarn;
    EXPECT_NE(std::string::npos, err.find("Reference is already weak")) << err;
    // The second call must not give up a count again or list the reference twice. The count left
    // is the test's own.
    EXPECT_EQ(1u, SvREFCNT(target));
    EXPECT_EQ(0, AvFILLp((AV *)Tarq_mg_find(target, '<')->mg_obj));
    EXPECT_EQ(0, tq_catch([=] {
                  SvREFCNT_dec(ref);
                  SvREFCNT_dec(target);
                  SvREFCNT_dec(num);
                  SvREFCNT_dec(undef);
              }));
}

}  // namespace
