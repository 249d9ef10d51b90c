// Sorting: the two algorithms behind Tarq_sortsv_flags and the sort
// operator.  The merge sort reads the input as runs (found pair by pair,
// with a look-ahead for long runs), then merges them pairwise in a
// balanced tree, galloping through long stretches of one run; it is
// stable.  The quicksort partitions around a chunk of elements equal to
// a median-of-three pivot, sorts small partitions by insertion, and
// shuffles large inputs first.  Both are our own loops, so a comparison
// written in the language may die out of them: scratch space is on the
// save stack, and the sort operator sorts a copy of an array's element
// pointers, so an array sorted in place still holds each of its elements
// once when a comparison dies.

#include "tarq/tarq.h"
#include "op.h"
#include "hv_inline.h"
#include "pending.h"
#include "pp.h"

#include <algorithm>
#include <stdlib.h>
#include <string.h>

SVCOMPARE_t TQ_sort_RealCmp = NULL;
OP *TQ_sortcop = NULL;
GV *TQ_firstgv = NULL;
GV *TQ_secondgv = NULL;
HV *TQ_sortstash = NULL;

/* Up to this many elements the scratch array lives in the C frame. */
enum { SMALLSORT = 200 };

/* A scratch array of n pointers: small ones in buf, larger ones
 * allocated and freed by the save stack when the caller's scope ends
 * (also when a comparison dies).  Can die ("panic: memory wrap"). */
static SV **S_scratch(SV **buf, size_t n)
{
    if (n <= SMALLSORT)
        return buf;
    if (n > SIZE_MAX / sizeof(SV *))
        Tarq_croak("%s", "panic: memory wrap");
    SV **p;
    Newx(p, n, SV *);
    SAVEFREEPV(p);
    return p;
}

/* The sign of a comparison result, turned around. */
static inline I32 S_negate(I32 r)
{
    return r > 0 ? -1 : r < 0 ? 1 : 0;
}

static I32 S_cmp_desc(SV *a, SV *b)
{
    return S_negate(TQ_sort_RealCmp(a, b));
}

/* Comparisons through pointers to slots: equal values are ordered by
 * their slots, so the quicksort keeps their input order. */
static I32 S_cmpindir(SV *a, SV *b)
{
    SV **const ap = (SV **)a;
    SV **const bp = (SV **)b;
    const I32 sense = TQ_sort_RealCmp(*ap, *bp);
    if (sense)
        return sense;
    return ap > bp ? 1 : ap < bp ? -1 : 0;
}

static I32 S_cmpindir_desc(SV *a, SV *b)
{
    SV **const ap = (SV **)a;
    SV **const bp = (SV **)b;
    const I32 sense = TQ_sort_RealCmp(*ap, *bp);
    if (sense)
        return sense < 0 ? 1 : -1;
    return ap > bp ? 1 : ap < bp ? -1 : 0;
}

/* ------------------------------------------------------------------ */
/* Merge sort.  A run in one of the two arrays is described by a link
 * stored in the other array at the run's first index: a pointer (in that
 * other array) to where the run ends. */

enum {
    PTHRESH = 8, /* pairs looked ahead for a long run */
    RTHRESH = 6  /* probes before galloping doubles its step */
};

typedef SV *gptr;

/* The link at p, read and written as a pointer into the other array. */
static inline gptr *&S_next(gptr *p)
{
    return *reinterpret_cast<gptr **>(p);
}

/* The place in other that corresponds to p in this. */
static inline gptr *S_pother(gptr *p, gptr *thisarr, gptr *other)
{
    return other + (p - thisarr);
}

/* Splits list1 into ascending runs, reversing descending ones in place,
 * and links them in list2; returns the number of runs.  Can die (the
 * comparison). */
static IV S_dynprep(gptr *list1, gptr *list2, size_t nmemb, SVCOMPARE_t cmp)
{
    gptr *b = list1;
    gptr *const last = list1 + nmemb;
    IV runs = 0;
    bool sense = cmp(b[0], b[1]) > 0;
    gptr *p2 = list2;
    while (b < last) {
        /* Set t at the end of the pairs with the prevailing sense. */
        gptr *p, *t;
        for (p = b + 2, t = p; ++p < last; t = ++p)
            if ((cmp(*t, *p) > 0) != sense)
                break;
        gptr *q = b;
        gptr *r;
        do {
            p = r = b + 2 * PTHRESH;
            if (r >= t)
                p = r = t; /* too short for a long run */
            else {
                while (((cmp(*(p - 1), *p) > 0) == sense) && ((p -= 2) > q)) {
                }
                if (p <= q) {
                    /* b through r is a long run: extend it. */
                    p = q = r;
                    while (((p += 2) < t) && ((cmp(*(p - 1), *p) > 0) == sense))
                        q = p;
                    r = p = q + 2; /* no simple pairs, no after-run */
                }
            }
            if (q > b) {
                /* A run of more than two elements at b. */
                gptr *savep = p;
                p = q += 2;
                /* Take in a final singleton when it keeps the sense. */
                if (p == t && t + 1 == last && ((cmp(*(p - 1), *p) > 0) == sense))
                    savep = r = p = q = last;
                p2 = S_next(p2) = p2 + (p - b);
                ++runs;
                if (sense)
                    while (b < --p) {
                        const gptr c = *b;
                        *b++ = *p;
                        *p = c;
                    }
                p = savep;
            }
            while (q < p) {
                /* Simple pairs. */
                p2 = S_next(p2) = p2 + 2;
                ++runs;
                if (sense) {
                    const gptr c = *q++;
                    *(q - 1) = *q;
                    *q++ = c;
                } else
                    q += 2;
            }
            if (((b = p) == t) && (t + 1 == last)) {
                S_next(p2) = p2 + 1;
                ++runs;
                b++;
            }
            q = r;
        } while (b < t);
        sense = !sense;
    }
    return runs;
}

/* One level of the merge tree: where its runs start, and how many runs
 * are still to be built there. */
struct off_runs {
    IV offset;
    IV runs;
};

static void S_mergesortsv(gptr *base, size_t nmemb, SVCOMPARE_t cmp, U32 flags)
{
    if (nmemb <= 1)
        return;
    SVCOMPARE_t savecmp = NULL;
    const bool desc = flags & SORTSV_DESC;
    if (desc) {
        savecmp = TQ_sort_RealCmp;
        TQ_sort_RealCmp = cmp;
        cmp = S_cmp_desc;
    }
    gptr small[SMALLSORT];
    gptr *const aux = S_scratch(small, nmemb);
    off_runs stack[60];
    off_runs *stackp = stack;
    I32 level = 0;
    IV offset = 0;
    gptr *which[3];
    gptr *f1, *f2, *t, *b, *p, *p1;
    stackp->runs = S_dynprep(base, aux, nmemb, cmp);
    stackp->offset = 0;
    which[0] = which[2] = base;
    which[1] = aux;
    for (;;) {
        /* Where both runs of a level are built, merge them and note where
         * the result ends, for the level above; go on up while levels are
         * complete. */
        IV runs = stackp->runs;
        if (runs == 0) {
            int iwhich = level & 1;
            gptr *list1 = which[iwhich];
            gptr *list2 = which[++iwhich];
            do {
                gptr *l1, *l2, *tp2;
                offset = stackp->offset;
                f1 = p1 = list1 + offset;         /* start of the first run */
                p = tp2 = list2 + offset;         /* where the merge goes */
                t = S_next(p);                    /* end of the first run */
                f2 = l1 = S_pother(t, list2, list1);
                t = S_next(t);                    /* end of the second run */
                l2 = S_pother(t, list2, list1);
                offset = t - list2;
                while (f1 < l1 && f2 < l2) {
                    /* The element to place (q) is the first operand of
                     * every comparison below; "q is smaller" is
                     * cmp(q, other) <= sense, where sense makes equality
                     * count as larger for an element of the second run
                     * and as smaller for one of the first. */
                    gptr *q;
                    I32 sense;
                    if (cmp(*f1, *f2) <= 0) {
                        q = f2;
                        b = f1;
                        t = l1;
                        sense = -1;
                    } else {
                        q = f1;
                        b = f2;
                        t = l2;
                        sense = 0;
                    }
                    /* Gallop: leave t at something q precedes (or the end)
                     * and b at something that precedes q. */
                    for (IV i = 1, run = 0;;) {
                        if ((p = b + i) >= t) {
                            /* off the end */
                            if (((p = t - 1) > b) && (cmp(*q, *p) <= sense))
                                t = p;
                            else
                                b = p;
                            break;
                        } else if (cmp(*q, *p) <= sense) {
                            t = p;
                            break;
                        } else
                            b = p;
                        if (++run >= RTHRESH)
                            i += i;
                    }
                    /* q lies in [b + 1, t): halve the interval, rounding
                     * down so that earlier positions are favoured. */
                    b++;
                    while (b < t) {
                        p = b + ((t - b) - 1) / 2;
                        if (cmp(*q, *p) <= sense)
                            t = p;
                        else
                            b = p + 1;
                    }
                    /* Copy the block that precedes q, then q. */
                    if (q == f1) {
                        do
                            *tp2++ = *f2++;
                        while (f2 < t);
                        *tp2++ = *f1++;
                    } else {
                        do
                            *tp2++ = *f1++;
                        while (f1 < t);
                        *tp2++ = *f2++;
                    }
                }
                /* Run out the remaining list. */
                if (f1 == l1) {
                    if (f2 < l2)
                        do
                            *tp2++ = *f2++;
                        while (f2 < l2);
                } else
                    do
                        *tp2++ = *f1++;
                    while (f1 < l1);
                p1 = S_next(p1) = S_pother(tp2, list2, list1);
                if (--level == 0)
                    goto done;
                --stackp;
                t = list1;
                list1 = list2;
                list2 = t;
            } while ((runs = stackp->runs) == 0);
        }
        stackp->runs = 0; /* the current run finishes the level */
        /* More than two runs: set half of them aside on the next level
         * and build the rest first. */
        while (runs > 2) {
            ++level;
            ++stackp;
            stackp->offset = offset;
            runs -= stackp->runs = runs / 2;
        }
        /* One run from one or two; it must end in which[level & 1]. */
        const int iwhich = level & 1;
        if (runs == 1) {
            if (iwhich) {
                /* It belongs in aux and is in base: copy it. */
                f1 = b = base + offset;
                f2 = aux + offset;
                t = S_next(f2);
                offset = t - aux;
                t = base + offset;
                do
                    *f2++ = *f1++;
                while (f1 < t);
                S_next(b) = t;
            } else if (level == 0)
                goto done;
        } else {
            /* Two runs: the merge at the top builds it; make sure both
             * are in the other array so the result lands right. */
            ++level;
            ++stackp;
            stackp->offset = offset;
            stackp->runs = 0;
            if (!iwhich) {
                f1 = b = base + offset;
                f2 = aux + offset;
                t = S_next(f2);
                offset = t - aux;
                p = base + offset;
                t = S_next(t);
                t = base + (t - aux);
                do
                    *f2++ = *f1++;
                while (f1 < t);
                S_next(b) = p;
                S_next(p) = t;
            }
        }
    }
done:
    if (desc)
        TQ_sort_RealCmp = savecmp;
}

/* ------------------------------------------------------------------ */
/* Quicksort. */

enum {
    QSORT_MAX_STACK = 32, /* the smaller part is always done first */
    QSORT_BREAK_EVEN = 6, /* partitions up to this size go by insertion */
    QSORT_PLAY_SAFE = 255 /* larger inputs are shuffled first */
};

struct partition_stack_entry {
    int left;
    int right;
    int break_even;
};

static void S_qsortsvu(SV **array, size_t num_elts, SVCOMPARE_t compare)
{
    if (num_elts <= 1)
        return;
#define qsort_cmp(e1, e2) (compare(array[e1], array[e2]))
#define qsort_swap(e1, e2)                                                                                   \
    do {                                                                                                     \
        ++swapped;                                                                                           \
        SV *const t_ = array[e1];                                                                            \
        array[e1] = array[e2];                                                                               \
        array[e2] = t_;                                                                                      \
    } while (0)
#define qsort_rotate(e1, e2, e3)                                                                             \
    do {                                                                                                     \
        ++swapped;                                                                                           \
        SV *const t_ = array[e1];                                                                            \
        array[e1] = array[e2];                                                                               \
        array[e2] = array[e3];                                                                               \
        array[e3] = t_;                                                                                      \
    } while (0)

    /* Large inputs are shuffled against quadratic behaviour on ordered
     * data. */
    if (num_elts > QSORT_PLAY_SAFE) {
        if (!TQ_srand_called) {
            srand48((long)Tarq_seed());
            TQ_srand_called = true;
        }
        for (size_t n = num_elts; n > 1;) {
            const size_t j = (size_t)((double)n-- * drand48());
            SV *const t = array[j];
            array[j] = array[n];
            array[n] = t;
        }
    }
    partition_stack_entry partition_stack[QSORT_MAX_STACK];
    int next_stack_entry = 0;
    int part_left = 0;
    int part_right = (int)(num_elts - 1);
    int break_even = QSORT_BREAK_EVEN;
    for (;;) {
        if (part_right - part_left >= break_even) {
            /* The pivot chunk [pc_left, pc_right] holds elements equal to
             * the pivot; [part_left, u_right] and [u_left, part_right] are
             * not compared yet.  Every comparison is used, and only
             * compared elements are ever exchanged. */
            int swapped = 0;
            int pc_left = (part_left + part_right) / 2;
            int pc_right = pc_left;
            int u_right = pc_left - 1;
            int u_left = pc_right + 1;
            /* Order the three middle elements l, c, r. */
            int s = qsort_cmp(u_right, pc_left);
            if (s < 0) {
                s = qsort_cmp(pc_right, u_left);
                if (s == 0) {
                    ++pc_right; /* l < c == r */
                } else if (s > 0) {
                    s = qsort_cmp(u_right, u_left);
                    if (s < 0) {
                        qsort_swap(pc_right, u_left); /* l < r < c */
                    } else if (s == 0) {
                        qsort_swap(pc_left, u_left); /* l == r < c */
                        --pc_left;
                    } else {
                        qsort_rotate(pc_left, u_right, u_left); /* r < l < c */
                    }
                }
            } else if (s == 0) {
                s = qsort_cmp(pc_left, u_left);
                if (s < 0) {
                    --pc_left; /* l == c < r */
                } else if (s == 0) {
                    --pc_left; /* l == c == r */
                    ++pc_right;
                } else {
                    qsort_swap(u_right, u_left); /* r < l == c */
                    ++pc_right;
                }
            } else {
                s = qsort_cmp(pc_left, u_left);
                if (s < 0) {
                    s = qsort_cmp(u_right, u_left);
                    if (s < 0) {
                        qsort_swap(u_right, pc_left); /* c < l < r */
                    } else if (s == 0) {
                        qsort_swap(u_right, pc_left); /* c < l == r */
                        ++pc_right;
                    } else {
                        qsort_rotate(u_right, pc_left, u_left); /* c < r < l */
                    }
                } else if (s == 0) {
                    qsort_swap(u_right, u_left); /* c == r < l */
                    --pc_left;
                } else {
                    qsort_swap(u_right, u_left); /* r < c < l */
                }
            }
            --u_right;
            ++u_left;
            for (;;) {
                bool still_work_on_left, still_work_on_right;
                /* Left scan: smaller elements stay, equal ones join the
                 * chunk, a larger one stops the scan. */
                while ((still_work_on_left = (u_right >= part_left))) {
                    s = qsort_cmp(u_right, pc_left);
                    if (s < 0) {
                        --u_right;
                    } else if (s == 0) {
                        --pc_left;
                        if (pc_left != u_right)
                            qsort_swap(u_right, pc_left);
                        --u_right;
                    } else
                        break;
                }
                /* The mirror image on the right. */
                while ((still_work_on_right = (u_left <= part_right))) {
                    s = qsort_cmp(pc_right, u_left);
                    if (s < 0) {
                        ++u_left;
                    } else if (s == 0) {
                        ++pc_right;
                        if (pc_right != u_left)
                            qsort_swap(pc_right, u_left);
                        ++u_left;
                    } else
                        break;
                }
                if (still_work_on_left) {
                    if (still_work_on_right) {
                        /* One out of place on each side: exchange them. */
                        qsort_swap(u_right, u_left);
                        --u_right;
                        ++u_left;
                    } else {
                        /* Slide the chunk left to make room on the right
                         * for the larger element. */
                        --pc_left;
                        if (pc_left == u_right)
                            qsort_swap(u_right, pc_right);
                        else
                            qsort_rotate(u_right, pc_left, pc_right);
                        --pc_right;
                        --u_right;
                    }
                } else if (still_work_on_right) {
                    ++pc_right;
                    if (pc_right == u_left)
                        qsort_swap(u_left, pc_left);
                    else
                        qsort_rotate(pc_right, pc_left, u_left);
                    ++pc_left;
                    ++u_left;
                } else
                    break;
            }
            /* A partition that needed few exchanges looked ordered: let
             * insertion take bigger partitions for a while. */
            if (swapped < 3)
                break_even *= 2;
            else
                break_even = QSORT_BREAK_EVEN;
            if (part_left < pc_left) {
                if (pc_right < part_right) {
                    /* Two parts: stack the larger, go on with the smaller. */
                    partition_stack_entry *const e = &partition_stack[next_stack_entry++];
                    e->break_even = break_even;
                    if (part_right - pc_right > pc_left - part_left) {
                        e->left = pc_right + 1;
                        e->right = part_right;
                        part_right = pc_left - 1;
                    } else {
                        e->left = part_left;
                        e->right = pc_left - 1;
                        part_left = pc_right + 1;
                    }
                } else
                    part_right = pc_left - 1;
                continue;
            }
            if (pc_right < part_right) {
                part_left = pc_right + 1;
                continue;
            }
        } else {
            /* Insertion: equal elements are never passed. */
            for (int i = part_left + 1; i <= part_right; ++i) {
                int j;
                for (j = i - 1; j >= part_left; --j)
                    if (qsort_cmp(i, j) >= 0)
                        break;
                ++j;
                if (j != i) {
                    SV *const t = array[i];
                    for (int k = i - 1; k >= j; --k)
                        array[k + 1] = array[k];
                    array[j] = t;
                }
            }
        }
        if (next_stack_entry == 0)
            break;
        --next_stack_entry;
        part_left = partition_stack[next_stack_entry].left;
        part_right = partition_stack[next_stack_entry].right;
        break_even = partition_stack[next_stack_entry].break_even;
    }
#undef qsort_cmp
#undef qsort_swap
#undef qsort_rotate
}

/* The quicksort driver: descending through a wrapper, stable by sorting
 * pointers to the slots and then following the permutation's cycles. */
static void S_qsortsv(gptr *list1, size_t nmemb, SVCOMPARE_t cmp, U32 flags)
{
    if (!(flags & SORTSV_STABLE)) {
        if (flags & SORTSV_DESC) {
            const SVCOMPARE_t savecmp = TQ_sort_RealCmp;
            TQ_sort_RealCmp = cmp;
            S_qsortsvu(list1, nmemb, S_cmp_desc);
            TQ_sort_RealCmp = savecmp;
        } else
            S_qsortsvu(list1, nmemb, cmp);
        return;
    }
    if (nmemb <= 1)
        return;
    gptr small[SMALLSORT];
    gptr **const indir = (gptr **)S_scratch(small, nmemb);
    for (size_t n = 0; n < nmemb; n++)
        indir[n] = list1 + n;
    const SVCOMPARE_t savecmp = TQ_sort_RealCmp;
    TQ_sort_RealCmp = cmp;
    S_qsortsvu((gptr *)indir, nmemb, (flags & SORTSV_DESC) ? S_cmpindir_desc : S_cmpindir);
    gptr **const pp = indir;
    gptr *const q = list1;
    for (size_t n = nmemb; n--;) {
        /* Every slot above n is in place; q[j] is what pp[n] names. */
        size_t j = (size_t)(pp[n] - q);
        if (n != j) {
            const gptr tmp = q[j];
            size_t i;
            do {
                q[j] = *pp[j];
                i = (size_t)(pp[j] - q);
                pp[j] = q + j;
            } while ((j = i) != n);
            pp[n] = q + n;
            q[n] = tmp;
        }
    }
    TQ_sort_RealCmp = savecmp;
}

void Tarq_sortsv_flags(SV **array, size_t n, SVCOMPARE_t cmp, U32 flags)
{
    if (n <= 1)
        return;
    /* Scratch space above the small size is freed when this scope ends,
     * or by the save stack when a comparison dies. */
    const bool big = n > SMALLSORT;
    if (big)
        ENTER;
    if (flags & SORTSV_QSORT)
        S_qsortsv(array, n, cmp, flags);
    else
        S_mergesortsv(array, n, cmp, flags);
    if (big)
        LEAVE;
}

void Tarq_sortsv(SV **array, size_t n, SVCOMPARE_t cmp)
{
    Tarq_sortsv_flags(array, n, cmp, 0);
}

/* ------------------------------------------------------------------ */
/* The sort operator. */

/* The context of this op, or the caller's with void reported as scalar. */
static inline U8 S_want(void)
{
    const U8 g = (U8)(TQ_op->flags & OPf_WANT);
    return g ? g : (U8)Tarq_dowantarray();
}

/* The sign of a number as -1, 0 or 1; NaN counts as negative. */
static inline I32 S_sign_nv(NV d)
{
    return d > 0 ? 1 : d ? -1 : 0;
}

/* The result of a comparison routine, with the scopes it opened closed.
 * Can die (not exactly one value). */
static I32 S_cmp_result(I32 oldsaveix, I32 oldscopeix)
{
    if (TQ_stack_sp != TQ_stack_base + 1)
        Tarq_croak("Sort subroutine didn't return single value");
    SV *const r = *TQ_stack_sp;
    const IV result = SvIOK(r) ? SvIVX(r) : Tarq_sv_2iv_flags(r, SV_GMAGIC);
    /* An unsigned result (a difference above the signed range, or a
     * double beyond it such as 1e300) is positive whatever its bits say
     * as a signed integer. */
    const I32 sign = SvIOKp(r) && SvIsUV(r) ? (I32)((UV)result != 0) : result > 0 ? 1 : result < 0 ? -1 : 0;
    while (TQ_scopestack_ix > oldscopeix)
        LEAVE;
    if (TQ_savestack_ix > oldsaveix)
        Tarq_leave_scope(oldsaveix);
    return sign;
}

/* A block or sub that reads $a and $b.  The globs' scalar slots point at
 * the values without references; the sort saved the slots. */
static I32 S_sortcv(SV *a, SV *b)
{
    const I32 oldsaveix = TQ_savestack_ix;
    const I32 oldscopeix = TQ_scopestack_ix;
    GvSV(TQ_firstgv) = a;
    GvSV(TQ_secondgv) = b;
    TQ_stack_sp = TQ_stack_base;
    TQ_op = TQ_sortcop;
    TQ_runops();
    return S_cmp_result(oldsaveix, oldscopeix);
}

/* A sub with the ($$) prototype: the two values are its @_. */
static I32 S_sortcv_stacked(SV *a, SV *b)
{
    const I32 oldsaveix = TQ_savestack_ix;
    const I32 oldscopeix = TQ_scopestack_ix;
    AV *const av = GvAV(TQ_defgv);
    if (AvMAX(av) < 1) {
        SV **ary = AvALLOC(av);
        if (AvARRAY(av) != ary) {
            AvMAX(av) += AvARRAY(av) - ary;
            AvARRAY(av) = ary;
        }
        if (AvMAX(av) < 1) {
            AvMAX(av) = 1;
            Renew(ary, 2, SV *);
            AvALLOC(av) = ary;
            AvARRAY(av) = ary;
        }
    }
    AvFILLp(av) = 1;
    AvARRAY(av)[0] = a;
    AvARRAY(av)[1] = b;
    TQ_stack_sp = TQ_stack_base;
    TQ_op = TQ_sortcop;
    TQ_runops();
    return S_cmp_result(oldsaveix, oldscopeix);
}

/* A compiled function: called with the two values as its arguments. */
static I32 S_sortcv_xsub(SV *a, SV *b)
{
    const I32 oldsaveix = TQ_savestack_ix;
    const I32 oldscopeix = TQ_scopestack_ix;
    CV *const cv = (CV *)TQ_sortcop;
    SV **sp = TQ_stack_base;
    PUSHMARK(sp);
    EXTEND(sp, 2);
    *++sp = a;
    *++sp = b;
    PUTBACK;
    CvXSUB(cv)(cv);
    return S_cmp_result(oldsaveix, oldscopeix);
}

/* The number of a value for <=>: its double, its signed integer, else
 * converted. */
static inline NV S_ncmp_num(SV *sv)
{
    if (SvNOK(sv))
        return SvNVX(sv);
    if (SvIOK(sv) && !SvIsUV(sv))
        return (NV)SvIVX(sv);
    return Tarq_sv_2nv(sv);
}

static I32 S_sv_ncmp(SV *a, SV *b)
{
    /* Two integers compare as integers, as <=> compares them: as doubles,
     * those past 2**53 (and every unsigned one) would be equal to their
     * neighbours. */
    if (SvIOK(a) && SvIOK(b)) {
        const bool ua = SvIsUV(a), ub = SvIsUV(b);
        if (ua == ub) {
            if (ua)
                return SvUVX(a) < SvUVX(b) ? -1 : SvUVX(a) > SvUVX(b) ? 1 : 0;
            return SvIVX(a) < SvIVX(b) ? -1 : SvIVX(a) > SvIVX(b) ? 1 : 0;
        }
        /* an unsigned value here is past IV_MAX: above every signed one */
        return ua ? 1 : -1;
    }
    const NV x = S_ncmp_num(a);
    const NV y = S_ncmp_num(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

static I32 S_sv_i_ncmp(SV *a, SV *b)
{
    const IV x = SvIOK(a) ? SvIVX(a) : Tarq_sv_2iv_flags(a, SV_GMAGIC);
    const IV y = SvIOK(b) ? SvIVX(b) : Tarq_sv_2iv_flags(b, SV_GMAGIC);
    return x < y ? -1 : x > y ? 1 : 0;
}

/* The integer comparison over many values that all hold their integer
 * already: each value's integer is read once into a record beside it, and
 * the records are put in order by a stable sort of their own.  Both sorts
 * are stable and compare the same integers, so the order is the one the
 * merge sort gives, with no comparison function called per pair.  Calls
 * nothing that can die.  False (nothing done) when a value has no integer
 * yet or has magic. */
static bool S_sort_plain_ivs(SV **array, size_t n, bool descending)
{
    struct iv_item {
        IV key;
        SV *sv;
    };
    for (size_t i = 0; i < n; i++) {
        SV *const sv = array[i];
        if (!SvIOK(sv) || SvGMAGICAL(sv))
            return false;
    }
    iv_item *items;
    Newx(items, n, iv_item);
    for (size_t i = 0; i < n; i++) {
        items[i].key = SvIVX(array[i]);
        items[i].sv = array[i];
    }
    if (descending)
        std::stable_sort(items, items + n, [](const iv_item &x, const iv_item &y) { return x.key > y.key; });
    else
        std::stable_sort(items, items + n, [](const iv_item &x, const iv_item &y) { return x.key < y.key; });
    for (size_t i = 0; i < n; i++)
        array[i] = items[i].sv;
    Safefree(items);
    return true;
}

/* The overloaded comparison of a and b, or NULL when neither is an
 * overloaded object or its class has no method for it. */
static inline SV *S_try_amagic(SV *a, SV *b, int method)
{
    if (TQ_amagic_generation && (SvAMAGIC(a) || SvAMAGIC(b)))
        return Tarq_amagic_call(a, b, method, 0);
    return NULL;
}

/* An overloaded comparison's value as -1, 0 or 1. */
static I32 S_amagic_sign(SV *r)
{
    if (SvIOK(r)) {
        const IV i = SvIVX(r);
        return i > 0 ? 1 : i ? -1 : 0;
    }
    return S_sign_nv(SvNV(r));
}

static I32 S_amagic_ncmp(SV *a, SV *b)
{
    SV *const r = S_try_amagic(a, b, AMG_ncmp);
    return r ? S_amagic_sign(r) : S_sv_ncmp(a, b);
}

static I32 S_amagic_i_ncmp(SV *a, SV *b)
{
    SV *const r = S_try_amagic(a, b, AMG_ncmp);
    return r ? S_amagic_sign(r) : S_sv_i_ncmp(a, b);
}

static I32 S_amagic_cmp(SV *a, SV *b)
{
    SV *const r = S_try_amagic(a, b, AMG_scmp);
    return r ? S_amagic_sign(r) : Tarq_sv_cmp(a, b);
}

static I32 S_amagic_cmp_locale(SV *a, SV *b)
{
    SV *const r = S_try_amagic(a, b, AMG_scmp);
    return r ? S_amagic_sign(r) : Tarq_sv_cmp_locale(a, b);
}

/* The first op to run of a sort block: the block's first statement,
 * past the block entry or the ex-statement that begins it. */
static OP *S_block_start(OP *block)
{
    OP *kid = (block->flags & OPf_KIDS) ? cUNOPx(block)->first : NULL;
    if (!kid)
        return block->next;
    if (!(kid->flags & OPf_KIDS))
        return kid->next;
    while (kid->flags & OPf_KIDS)
        kid = cUNOPx(kid)->first;
    return kid;
}

/* ------------------------------------------------------------------ */
/* Sorting by keys taken out once.  A block whose value is a chain of
 * comparisons joined by `||` (or `or`), each comparing the same key of
 * $a and of $b with cmp, <=> or integer <=>, where a key is the value
 * itself, its length, a constant element of the hash or array it refers
 * to, orders the elements by those keys alone.  Each element's keys are
 * read once into a record beside it and the records go through a stable
 * sort of their own, so the block is not run once per comparison.  This
 * is done only when every key read is one the block's ops would read
 * without running code or changing anything (a reference to a plain hash
 * or array, a value without magic, a plain string for cmp, an integer, or
 * a double with a fraction, for <=>) and the comparison gives what the
 * op gives; anything else (undef, a tie, an overloaded object, a numeric
 * string, NaN, strings of both kinds, the locale pragma) leaves the sort
 * to the general path, which sees everything as it was.  Both sorts are
 * stable and compare the same keys, so the order is the same. */

enum class key_source : U8 { value, length, hash_elem, array_elem };
enum class key_kind : U8 { unknown, string, integer, number };

/* One comparison of the chain: where its key comes from, how it is
 * compared, and whether $b's key stands on the left (a descending key). */
struct sort_column {
    key_source source;
    key_kind kind;  /* what the keys read so far are */
    U8 op_type;     /* OP_SCMP, OP_NCMP or OP_I_NCMP */
    bool desc;
    bool utf8;      /* string keys: all of them UTF-8 */
    SV *keysv;      /* hash_elem: the constant key */
    IV index;       /* array_elem: the constant index */
};

enum { SORT_KEYS_MAX = 4 };

/* A key as read: an integer, a double, or a string with its first eight
 * bytes as a big-endian number (zero-padded), which orders like the bytes
 * themselves. */
struct sort_key {
    union {
        IV iv;
        NV nv;
        U64 prefix;
    };
    const char *pv;
    STRLEN len;
};

/* The kid of a null op that wraps one op (a logical op, an ex-rv2sv). */
static const OP *S_unwrap(const OP *o, unsigned targ)
{
    while (o && o->type == OP_NULL && o->targ == targ && (o->flags & OPf_KIDS) && !cUNOPx(o)->first->sibling)
        o = cUNOPx(o)->first;
    return o;
}

/* The glob of `$a`-like op o (a gvsv, maybe under its ex-rv2sv), or NULL. */
static GV *S_term_gv(const OP *o)
{
    o = S_unwrap(o, OP_RV2SV);
    if (!o || o->type != OP_GVSV || (o->private_ & OPpLVAL_INTRO))
        return NULL;
    return (GV *)cSVOPx_sv(o);
}

/* Reads one side of a comparison into col (everything but the direction);
 * returns the glob it reads ($a or $b), or NULL when it is not a key
 * this sort can take out. */
static GV *S_term(const OP *o, sort_column *col)
{
    switch (o->type) {
    case OP_LENGTH:
        col->source = key_source::length;
        return (o->flags & OPf_KIDS) ? S_term_gv(cUNOPx(o)->first) : NULL;
    case OP_HELEM:
    case OP_AELEM: {
        if (o->private_ & (OPpLVAL_INTRO | OPpDEREF | OPpLVAL_DEFER | OPpMAYBE_LVSUB))
            return NULL;
        const OP *const deref = cBINOPx(o)->first;
        const OP *const key = deref->sibling;
        const bool hash = o->type == OP_HELEM;
        if (deref->type != (hash ? OP_RV2HV : OP_RV2AV) || !(deref->flags & OPf_KIDS) || !key ||
            key->type != OP_CONST)
            return NULL;
        SV *const ksv = cSVOPx_sv(key);
        if (hash) {
            if (!SvPOK(ksv) || SvGMAGICAL(ksv))
                return NULL;
            col->source = key_source::hash_elem;
            col->keysv = ksv;
        } else {
            if ((SvFLAGS(ksv) & (SVf_IOK | SVf_IVisUV | SVs_GMG)) != SVf_IOK)
                return NULL;
            col->source = key_source::array_elem;
            col->index = SvIVX(ksv);
        }
        return S_term_gv(cUNOPx(deref)->first);
    }
    default:
        col->source = key_source::value;
        return S_term_gv(o);
    }
}

/* Appends the comparisons of the chain o to cols; false when o is not
 * such a chain (or is too long). */
static bool S_chain(const OP *o, GV *ga, GV *gb, sort_column *cols, int *ncols)
{
    o = S_unwrap(o, 0);
    if (!o)
        return false;
    if (o->type == OP_OR)
        return S_chain(cLOGOPx(o)->first, ga, gb, cols, ncols) &&
               S_chain(cLOGOPx(o)->first->sibling, ga, gb, cols, ncols);
    if ((o->type != OP_SCMP && o->type != OP_NCMP && o->type != OP_I_NCMP) || *ncols == SORT_KEYS_MAX ||
        (o->flags & OPf_STACKED) || (o->private_ & OPpTARGET_MY))
        return false;
    sort_column left = {}, right = {};
    GV *const gl = S_term(cBINOPx(o)->first, &left);
    GV *const gr = S_term(cBINOPx(o)->last, &right);
    if (!gl || !gr || gl == gr || (gl != ga && gl != gb) || (gr != ga && gr != gb) ||
        left.source != right.source || left.index != right.index)
        return false;
    if (left.keysv && (SvCUR(left.keysv) != SvCUR(right.keysv) || SvUTF8(left.keysv) != SvUTF8(right.keysv) ||
                       memcmp(SvPVX_const(left.keysv), SvPVX_const(right.keysv), SvCUR(left.keysv))))
        return false;
    /* A length is compared as a number only. */
    if (left.source == key_source::length && o->type == OP_SCMP)
        return false;
    left.op_type = (U8)o->type;
    left.desc = gl == gb;
    cols[(*ncols)++] = left;
    return true;
}

/* The scalar a column's key is read from for element sv, or NULL when
 * reading it would run code, vivify, die or find nothing.  Borrowed. */
static SV *S_key_sv(const sort_column &col, SV *sv)
{
    if (col.source == key_source::value || col.source == key_source::length)
        return sv;
    if ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) != SVf_ROK || SvAMAGIC(sv))
        return NULL;
    SV *const ref = SvRV(sv);
    if (SvMAGICAL(ref))
        return NULL;
    if (col.source == key_source::hash_elem) {
        HV *const hv = (HV *)ref;
        if (SvTYPE(hv) != SVt_PVHV)
            return NULL;
        if (SV **const svp = S_helem_shared(hv, col.keysv))
            return *svp;
        /* A restricted hash dies for a key it does not allow. */
        if (SvREADONLY(hv))
            return NULL;
        HE *const he = Tarq_hv_fetch_ent(hv, col.keysv, 0, 0);
        return he && HeVAL(he) != &TQ_sv_placeholder ? HeVAL(he) : NULL;
    }
    AV *const av = (AV *)ref;
    if (SvTYPE(av) != SVt_PVAV)
        return NULL;
    const IV i = col.index < 0 ? col.index + AvFILLp(av) + 1 : col.index;
    return i >= 0 && i <= AvFILLp(av) ? AvARRAY(av)[i] : NULL;
}

/* Reads column col of element sv into k, settling the column's kind on
 * the first element; false when the key is not one this sort takes. */
static bool S_read_key(sort_column &col, SV *sv, sort_key &k, bool first)
{
    SV *const v = S_key_sv(col, sv);
    if (!v)
        return false;
    const U32 f = SvFLAGS(v);
    if ((f & (SVs_GMG | SVf_ROK)) || SvTYPE(v) > SVt_PVMG)
        return false;
    if (col.source == key_source::length) {
        if ((f & (SVf_POK | SVf_UTF8)) != SVf_POK)
            return false;
        k.iv = (IV)SvCUR(v);
        col.kind = key_kind::integer;
        return true;
    }
    if (col.op_type == OP_SCMP) {
        const bool utf8 = (f & SVf_UTF8) != 0;
        if (!(f & SVf_POK) || (col.kind != key_kind::unknown && utf8 != col.utf8))
            return false;
        col.kind = key_kind::string;
        col.utf8 = utf8;
        k.pv = SvPVX_const(v);
        k.len = SvCUR(v);
        U8 head[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        memcpy(head, k.pv, k.len < 8 ? k.len : 8);
        U64 x;
        memcpy(&x, head, 8);
        k.prefix = __builtin_bswap64(x);
        return true;
    }
    /* <=> compares two integers as integers; the integer form of a value
     * is what integer <=> reads. */
    if ((f & (SVf_IOK | SVf_IVisUV)) == SVf_IOK) {
        if (col.kind == key_kind::number)
            return false;
        col.kind = key_kind::integer;
        k.iv = SvIVX(v);
        k.len = 0;
        return true;
    }
    /* An integer written as a string, in the first comparison of the
     * chain: every element meets that comparison at least once, and the
     * general way then converts such a key (caching its integer).  The
     * conversion is done once every key has been read (k.pv names the
     * value meanwhile), so that nothing is converted when the sort falls
     * back; such strings cannot warn. */
    if (first && (f & (SVf_POK | SVp_IOK | SVp_NOK)) == SVf_POK && col.kind != key_kind::number) {
        UV uv;
        const int g = Tarq_grok_number(SvPVX_const(v), SvCUR(v), &uv);
        if ((g & ~NUM_NEGATIVE) != NUM_FITS_UV || uv > ((g & NUM_NEGATIVE) ? (UV)IV_MAX + 1 : (UV)IV_MAX))
            return false;
        col.kind = key_kind::integer;
        k.pv = (const char *)v;
        k.len = 1;
        return true;
    }
    /* A double with a fraction and nothing else: <=> gives up its integer
     * form at once (nothing cached) and compares doubles. */
    if (col.op_type != OP_NCMP || (f & (SVf_NOK | SVf_POK | SVp_IOK)) != SVf_NOK || col.kind == key_kind::integer)
        return false;
    const NV nv = SvNVX(v);
    if (!(nv > -9.0e18 && nv < 9.0e18) || (NV)(IV)nv == nv)
        return false;
    col.kind = key_kind::number;
    k.nv = nv;
    return true;
}

/* Compares one column's keys as the column's op does. */
static inline int S_key_cmp(const sort_column &col, const sort_key &x, const sort_key &y)
{
    int r;
    switch (col.kind) {
    case key_kind::integer:
        r = (x.iv > y.iv) - (x.iv < y.iv);
        break;
    case key_kind::number:
        r = (x.nv > y.nv) - (x.nv < y.nv);
        break;
    default:
        if (x.prefix != y.prefix)
            r = x.prefix < y.prefix ? -1 : 1;
        else if (x.len <= 8 && y.len <= 8)
            /* The shorter one's padding matched the longer one's bytes. */
            r = (x.len > y.len) - (x.len < y.len);
        else {
            const STRLEN n = x.len < y.len ? x.len : y.len;
            const int d = memcmp(x.pv, y.pv, n);
            r = d ? (d < 0 ? -1 : 1) : (x.len > y.len) - (x.len < y.len);
        }
        break;
    }
    return col.desc ? -r : r;
}

template <int K> struct keyed_item {
    SV *sv;
    sort_key k[K];
};

/* Reads every element's keys and sorts the elements by them; false (the
 * elements as they were) when some key is not one this sort takes.
 * Calls nothing that can die. */
template <int K> static bool S_sort_keyed_n(SV **array, size_t n, sort_column *cols)
{
    keyed_item<K> *items;
    Newx(items, n, keyed_item<K>);
    for (size_t i = 0; i < n; i++) {
        items[i].sv = array[i];
        for (int c = 0; c < K; c++)
            if (!S_read_key(cols[c], array[i], items[i].k[c], c == 0)) {
                Safefree(items);
                return false;
            }
    }
    if (cols[0].kind == key_kind::integer && cols[0].source != key_source::length)
        for (size_t i = 0; i < n; i++) {
            sort_key &k = items[i].k[0];
            if (k.len) {
                SV *const v = (SV *)k.pv;
                (void)Tarq_sv_2iv_flags(v, SV_GMAGIC);
                /* Not an integer after all: the general way reads the
                 * keys as they now are, converted as it converts them. */
                if (!SvIOK(v) || SvIsUV(v)) {
                    Safefree(items);
                    return false;
                }
                k.iv = SvIVX(v);
            }
        }
    std::stable_sort(items, items + n, [cols](const keyed_item<K> &x, const keyed_item<K> &y) {
        for (int c = 0; c < K; c++)
            if (const int r = S_key_cmp(cols[c], x.k[c], y.k[c]))
                return r < 0;
        return false;
    });
    for (size_t i = 0; i < n; i++)
        array[i] = items[i].sv;
    Safefree(items);
    return true;
}

/* Sorts the n elements at array with the block of sort op o by their
 * keys, when the block is a chain of key comparisons (see above) and the
 * keys allow it; false (nothing changed) otherwise.  Calls nothing that
 * can die. */
static bool S_sort_keyed(const OP *o, SV **array, size_t n, U32 sort_flags)
{
    if ((sort_flags & SORTSV_DESC) || ((sort_flags & SORTSV_QSORT) && !(sort_flags & SORTSV_STABLE)) ||
        S_in_locale_pragma())
        return false;
    /* The block: a scope of its ex-statement and one expression. */
    const OP *const wrapper = cLISTOPx(o)->first->sibling;
    const OP *const scope = (wrapper->flags & OPf_KIDS) ? cUNOPx(wrapper)->first : NULL;
    if (!scope || scope->type != OP_SCOPE || !(scope->flags & OPf_KIDS))
        return false;
    const OP *const stmt = cLISTOPx(scope)->first;
    const OP *const expr = stmt->sibling;
    if (stmt->type != OP_NULL || (stmt->flags & OPf_KIDS) || !expr || expr->sibling)
        return false;
    GV *const ga = Tarq_gv_fetchpvn_flags("a", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
    GV *const gb = Tarq_gv_fetchpvn_flags("b", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
    sort_column cols[SORT_KEYS_MAX];
    int ncols = 0;
    if (!S_chain(expr, ga, gb, cols, &ncols))
        return false;
    switch (ncols) {
    case 1:
        return S_sort_keyed_n<1>(array, n, cols);
    case 2:
        return S_sort_keyed_n<2>(array, n, cols);
    case 3:
        return S_sort_keyed_n<3>(array, n, cols);
    default:
        return S_sort_keyed_n<4>(array, n, cols);
    }
}

OP *Tarq_pp_sort(OP *op)
{
    dSP;
    dMARK;
    SV **origmark = mark;
    OP *const nextop = op->next;
    const U8 priv = op->private_;
    const U8 flags = op->flags;
    if (S_want() != G_ARRAY) {
        sp = mark;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return nextop;
    }
    PUTBACK;
    ENTER;
    SAVEVPTR(TQ_sortcop);
    U32 sort_flags = 0;
    if (priv & OPpSORT_DESCEND)
        sort_flags |= SORTSV_DESC;
    if (priv & OPpSORT_QSORT)
        sort_flags |= SORTSV_QSORT;
    if (priv & OPpSORT_STABLE)
        sort_flags |= SORTSV_STABLE;

    CV *cv = NULL;
    HV *stash = NULL;
    bool hasargs = false;
    bool is_xsub = false;
    if (flags & OPf_STACKED) {
        /* a routine that sorts again nests the run loop each time */
        Tarq_cstack_check();
        if (flags & OPf_SPECIAL) {
            OP *const wrapper = cLISTOPx(op)->first->sibling;
            TQ_sortcop = S_block_start(cUNOPx(wrapper)->first);
            stash = TQ_curcop->stash;
        } else {
            GV *gv = NULL;
            cv = Tarq_sv_2cv(*++mark, &stash, &gv, 0);
            if (cv && SvPOK(cv) && SvCUR(cv) == 2 && !memcmp(SvPVX_const(cv), "$$", 2))
                hasargs = true;
            if (cv && CvISXSUB(cv) && CvXSUB(cv))
                is_xsub = true;
            else if (!cv || !CvROOT(cv)) {
                if (gv) {
                    SV *const name = Tarq_sv_newmortal();
                    Tarq_gv_efullname4(name, gv, NULL, true);
                    Tarq_die("Undefined sort subroutine \"%-p\" called", (void *)name);
                }
                Tarq_die("Undefined subroutine in sort");
            }
            TQ_sortcop = is_xsub ? (OP *)cv : CvSTART(cv);
            /* The sub stays alive for the whole sort. */
            SvREFCNT_inc_simple_void_NN(cv);
            SAVEFREESV(cv);
        }
    } else {
        TQ_sortcop = NULL;
        stash = TQ_curcop->stash;
    }

    /* The items: between the mark and the top, or a copy of the
     * array's element pointers for an in-place sort.  A plain array keeps
     * its elements until the sort is done, so a comparison that dies
     * leaves it whole; meanwhile it is read-only. */
    AV *av = NULL;
    bool plain_av = false;
    SSize_t max;
    SV **p2;
    if (priv & OPpSORT_INPLACE) {
        (void)POPMARK;
        av = (AV *)*TQ_stack_sp;
        max = AvFILL(av) + 1;
        sp = origmark;
        EXTEND(sp, max > 20 ? max : 20);
        origmark = sp;
        if (SvMAGICAL(av)) {
            for (SSize_t i = 0; i < max; i++) {
                PUTBACK;
                SV **const svp = Tarq_av_fetch(av, i, 0);
                origmark[i + 1] = svp ? *svp : NULL;
            }
        } else {
            if (SvREADONLY(av))
                Tarq_croak("%s", TQ_no_modify);
            plain_av = true;
            SvREFCNT_inc_simple_void_NN((SV *)av);
            SAVEFREESV((SV *)av);
            SvREADONLY_on(av);
            Tarq_save_set_svflags((SV *)av, SVf_READONLY, 0);
            /* Drop the empty slots now; the order is kept. */
            SV **const arr = AvARRAY(av);
            SSize_t n = 0;
            for (SSize_t i = 0; i < max; i++)
                if (arr[i])
                    arr[n++] = arr[i];
            for (SSize_t i = n; i < max; i++)
                arr[i] = &TQ_sv_undef;
            AvFILLp(av) = n - 1;
            Copy(arr, origmark + 1, max, SV *);
        }
        p2 = origmark + 1;
        TQ_stack_sp = origmark + max;
    } else {
        p2 = mark + 1;
        max = TQ_stack_sp - mark;
    }

    /* Pack the items down over empty slots (and the routine's name), and
     * give them the form the built-in comparison reads. */
    SV **p1 = origmark + 1;
    bool overloading = false;
    bool all_sivs = true;
    /* The items stay alive until the statement ends when code can run
     * while they wait (the block, a FETCH, an overloaded comparison): it
     * could free what holds them.  A plain array sorted in place is
     * read-only meanwhile and holds its own. */
    bool held = plain_av;
    bool undefs = false;
    if (TQ_sortcop && !held) {
        Tarq_hold_values(p2, p2 + max);
        held = true;
    }
    for (SSize_t i = max; i > 0; i--) {
        SV *const sv = *p2++;
        if (!sv) {
            max--;
            continue;
        }
        if (TQ_UNLIKELY(!held && (SvFLAGS(sv) & (SVs_GMG | SVf_ROK)))) {
            Tarq_hold_values(origmark + 1, p1); /* those packed already */
            Tarq_hold_values(p2 - 1, p2 - 1 + i);
            held = true;
        }
        *p1 = sv;
        SvTEMP_off(sv);
        if (!SvOK(sv))
            undefs = true;
        if (!TQ_sortcop) {
            if (priv & OPpSORT_NUMERIC) {
                if (priv & OPpSORT_INTEGER) {
                    if (!SvIOK(sv)) {
                        if (SvAMAGIC(sv))
                            overloading = true;
                        else
                            (void)Tarq_sv_2iv_flags(sv, SV_GMAGIC);
                    }
                } else {
                    if (!SvIOK(sv)) {
                        /* a plain string or double: the integer attempt
                         * first, as <=> makes it, so that a big integer
                         * keeps every digit and a whole double compares
                         * with integers as one */
                        if (SvAMAGIC(sv)) {
                            overloading = true;
                        } else {
                            if (!(SvFLAGS(sv) & (SVp_IOK | SVs_GMG)) && (SvFLAGS(sv) & (SVf_POK | SVf_NOK)))
                                (void)Tarq_sv_2iv_flags(sv, 0);
                            if (!SvIOK(sv) && !SvNOK(sv))
                                (void)Tarq_sv_2nv(sv);
                        }
                    }
                    if (all_sivs && (!SvIOK(sv) || SvIsUV(sv) || SvAMAGIC(sv)))
                        all_sivs = false;
                }
            } else if (!SvPOK(sv)) {
                if (SvAMAGIC(sv))
                    overloading = true;
                else {
                    STRLEN len;
                    (void)Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC);
                }
            }
        }
        p1++;
    }
    SV **const start = origmark + 1;
    if (max > 1) {
        if (TQ_sortcop && !((flags & OPf_SPECIAL) && S_sort_keyed(op, start, (size_t)max, sort_flags))) {
            const bool oldcatch = TQ_top_env->je_mustcatch;
            SAVETMPS;
            SAVEOP();
            TQ_top_env->je_mustcatch = true;
            Tarq_args_realize(); /* a sort sub sees the enclosing @_ */
            Tarq_push_stackinfo(TARQSI_SORT);
            if (!hasargs && !is_xsub) {
                SAVEVPTR(TQ_firstgv);
                SAVEVPTR(TQ_secondgv);
                SAVEVPTR(TQ_sortstash);
                TQ_firstgv = Tarq_gv_fetchpvn_flags("a", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
                TQ_secondgv = Tarq_gv_fetchpvn_flags("b", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
                TQ_sortstash = stash;
                SAVEVPTR(GvSV(TQ_firstgv));
                SAVEVPTR(GvSV(TQ_secondgv));
            }
            context_entry *cx = Tarq_cx_push(CXt_NULL, TQ_stack_base, G_ARRAY);
            if (!(flags & OPf_SPECIAL)) {
                cx->kind = CXt_SUB | (hasargs ? CXp_HASARGS : 0);
                cx->gimme = G_SCALAR;
                cx->aux_word = 0;
                cx->u.sub.return_op = NULL;
                cx->u.sub.cv = NULL;
                cx->u.sub.old_depth = 0;
                cx->u.sub.saved_args = NULL;
                cx->u.sub.arg_array = NULL;
                cx->u.sub.old_pad = NULL;
                cx->u.sub.result_targ = NULL;
                if (!is_xsub) {
                    /* As a call does: the entry's release lowers the depth
                     * again, dropping one reference when it returns to 0. */
                    cx->u.sub.cv = cv;
                    cx->u.sub.old_depth = CvDEPTH(cv);
                    if (!CvDEPTH(cv))
                        SvREFCNT_inc_simple_void_NN(cv);
                    PADLIST *const padlist = CvPADLIST(cv);
                    const I32 depth = ++CvDEPTH(cv);
                    if (depth >= 2)
                        Tarq_pad_push(padlist, depth);
                    SAVECOMPPAD();
                    TQ_comppad = (AV *)PadlistARRAY(padlist)[depth];
                    TQ_curpad = AvARRAY(TQ_comppad);
                    if (hasargs) {
                        AV *const args = (AV *)TQ_curpad[0];
                        cx->u.sub.saved_args = GvAV(TQ_defgv);
                        GvAV(TQ_defgv) = (AV *)SvREFCNT_inc_simple_NN((SV *)args);
                        cx->u.sub.arg_array = args;
                        cx->u.sub.old_pad = TQ_comppad;
                    }
                }
            }
            cx->kind |= CXp_MULTICALL;
            Tarq_sortsv_flags(start, (size_t)max, is_xsub ? S_sortcv_xsub : hasargs ? S_sortcv_stacked : S_sortcv,
                              sort_flags);
            cx = Tarq_cx_pop();
            if (CxTYPE(cx) == CXt_SUB)
                Tarq_cx_release_sub(cx);
            TQ_curpm = cx->old_match;
            Tarq_pop_stackinfo();
            TQ_top_env->je_mustcatch = oldcatch;
        } else if (!TQ_sortcop) {
            SVCOMPARE_t cmp;
            if (priv & OPpSORT_NUMERIC) {
                if ((priv & OPpSORT_INTEGER) || all_sivs)
                    cmp = overloading ? S_amagic_i_ncmp : S_sv_i_ncmp;
                else
                    cmp = overloading ? S_amagic_ncmp : S_sv_ncmp;
            } else if (S_in_locale_pragma())
                cmp = overloading ? S_amagic_cmp_locale : Tarq_sv_cmp_locale;
            else
                cmp = overloading ? S_amagic_cmp : Tarq_sv_cmp;
            /* The comparisons run on the items where they lie, and the
             * merge keeps its links in their slots meanwhile: a handler
             * of the warning an undefined item gives, or of a die in an
             * overloaded comparison, must find nothing to hold there.
             * So the items are held first when one is undefined (the
             * handler could free what holds them), and an entry above
             * them starts the statement's values past their end. */
            if (undefs && !held)
                Tarq_hold_values(start, p1);
            (void)Tarq_cx_push(CXt_NULL, TQ_stack_sp, G_ARRAY);
            if (!(cmp == S_sv_i_ncmp && !(sort_flags & SORTSV_QSORT) && max > SMALLSORT &&
                  S_sort_plain_ivs(start, (size_t)max, (sort_flags & SORTSV_DESC) != 0)))
                Tarq_sortsv_flags(start, (size_t)max, cmp, sort_flags);
            (void)Tarq_cx_pop();
        }
        if (priv & OPpSORT_REVERSE) {
            for (SV **a = start, **q = start + max - 1; a < q; a++, q--) {
                SV *const t = *a;
                *a = *q;
                *q = t;
            }
        }
    }
    if (plain_av) {
        /* The sorted order goes back into the array, which still holds
         * the same elements. */
        Copy(start, AvARRAY(av), max, SV *);
    } else if (av) {
        /* A magical array is assigned its sorted copies. */
        for (SSize_t i = 0; i < max; i++)
            start[i] = Tarq_newSVsv(start[i]);
        Tarq_av_clear(av);
        Tarq_av_extend(av, max);
        for (SSize_t i = 0; i < max; i++) {
            SV *const sv = start[i];
            SV **const didstore = Tarq_av_store(av, i, sv);
            if (SvSMAGICAL(sv))
                Tarq_mg_set(sv);
            if (!didstore)
                Tarq_sv_2mortal(sv);
        }
    }
    LEAVE;
    TQ_stack_sp = origmark + (plain_av ? 0 : max);
    return nextop;
}
