// The compiled half of Compress::Raw::Bzip2: the bzip2 library's streaming
// compressor (class Compress::Raw::Bzip2) and decompressor (class
// Compress::Raw::Bunzip2).  A stream object is a blessed reference to the
// address of one Bzip2StreamRecord; every operation fills a caller's output
// buffer that grows as needed and returns a status value (the library's
// code and its message in one value).
#include "tarq/tarq.h"
#include "tarq/xsbuffer.h"

#include <bzlib.h>
#include <stdint.h>
#include <string.h>

namespace {

// Bits kept in a record's flags field. Both constructors may set FLAG_APPEND, which keeps the
// output's existing contents; FLAG_CONSUME and FLAG_LIMIT are set for decompressors alone. The
// values are distinct bits, so they combine: 0x18 means consume and limit without append.
constexpr int FLAG_APPEND = 0x1;
constexpr int FLAG_CONSUME = 0x8;
constexpr int FLAG_LIMIT = 0x10;

// State of one stream, reached from the Perl object by its address. The constructor allocates it,
// each operation updates it in place, and DESTROY ends the library's stream and then frees the
// record.
struct Bzip2StreamRecord {
    int flags;
    // The library's own state hangs off this member, so it must be released with the End function
    // that matches the Init function used, before the record is freed.
    bz_stream stream;
    // Passed to tq_xs_out_start by the operations, and also the minimum free room guaranteed to a
    // decompression call with FLAG_LIMIT.
    uint32_t bufsize;
    int last_status;
    // Bytes produced by the latest bzinflate call, not a running total; it stays 0 if that call
    // fails.
    uint32_t inflateCount;
    // Running totals of the two sides of the stream, whichever direction it works in. They are 32
    // bits wide, so they wrap to 0 after 4294967295.
    uint32_t compressedBytes;
    uint32_t uncompressedBytes;
};

const char BZIP2_CLASS[] = "Compress::Raw::Bzip2";
const char BUNZIP2_CLASS[] = "Compress::Raw::Bunzip2";

// The messages of the library's codes, at index 4 minus the code.
const char my_z_errmsg[][32] = {
    "End of Stream",      // BZ_STREAM_END 4
    "Finish OK",          // BZ_FINISH_OK 3
    "Flush OK",           // BZ_FLUSH_OK 2
    "Run OK",             // BZ_RUN_OK 1
    "",                   // BZ_OK 0
    "Sequence Error",     // BZ_SEQUENCE_ERROR (-1)
    "Param Error",        // BZ_PARAM_ERROR (-2)
    "Memory Error",       // BZ_MEM_ERROR (-3)
    "Data Error",         // BZ_DATA_ERROR (-4)
    "Magic Error",        // BZ_DATA_ERROR_MAGIC (-5)
    "IO Error",           // BZ_IO_ERROR (-6)
    "Unexpected EOF",     // BZ_UNEXPECTED_EOF (-7)
    "Output Buffer Full", // BZ_OUTBUFF_FULL (-8)
    "Config Error",       // BZ_CONFIG_ERROR (-9)
    ""};
// Ties the table to the bound 15 written out in GetErrorString: adding or dropping a message
// without changing that bound stops the build.
static_assert(sizeof my_z_errmsg / sizeof my_z_errmsg[0] == 15);

// Maps a library code to its text by counting down from 4: BZ_STREAM_END (4) gives index 0,
// BZ_DATA_ERROR (-4) gives index 8, "Data Error". A code above 4 or below -10 falls outside the
// table and yields an empty string.
const char *GetErrorString(int code)
{
    const int i = 4 - code;
    return (i < 0 || i >= 15) ? "" : my_z_errmsg[i];
}

SV *status_sv(int code)
{
    return tq_xs_status(code, GetErrorString(code));
}

Bzip2StreamRecord *InitStream()
{
    auto *s = static_cast<Bzip2StreamRecord *>(Tarq_safesysmalloc(sizeof(Bzip2StreamRecord)));
    // Zeroing matters to the library as well as to the counters: null bzalloc, bzfree and opaque
    // members make bzip2 use its default allocator, while leftover values would be taken as
    // callbacks. PostInitStream relies on the counters already being 0.
    memset(s, 0, sizeof *s);
    return s;
}

// Fills in the settings that are not zero by default. Both constructors call it after the
// library's Init has succeeded, so a record that reaches Perl has these set.
void PostInitStream(Bzip2StreamRecord *s, int flags)
{
    s->last_status = 0;
    s->bufsize = 16384;
    s->flags = flags;
}

void DispStream(Bzip2StreamRecord *s, const char *message)
{
    printf("DispStream 0x%lx", TQ_XS_PTR(s));
    if (message)
        printf(" - %s \n", message);
    printf("\n");
    // The address line above is printed before this test, so a null record still gets a heading,
    // and the fields below are read only when there is a record.
    if (!s) {
        printf("    stream pointer is NULL\n");
        return;
    }
    printf("    stream           0x%lx\n", TQ_XS_PTR(&s->stream));
    printf("           opaque    0x%lx\n", TQ_XS_PTR(s->stream.opaque));
    printf("           state     0x%lx\n", TQ_XS_PTR(s->stream.state));
    tq_xs_disp_ptr("           next_in   ", s->stream.next_in, s->stream.avail_in);
    tq_xs_disp_ptr("           next_out  ", s->stream.next_out, s->stream.avail_out);
    printf("           avail_in  %lu\n", (unsigned long)s->stream.avail_in);
    printf("           avail_out %lu\n", (unsigned long)s->stream.avail_out);
    printf("    bufsize          %lu\n", (unsigned long)s->bufsize);
    printf("      total_in_lo32  %u\n", s->stream.total_in_lo32);
    printf("      total_in_hi32  %u\n", s->stream.total_in_hi32);
    printf("      total_out_lo32 %u\n", s->stream.total_out_lo32);
    printf("      total_out_hi32 %u\n", s->stream.total_out_hi32);
    printf("    flags            0x%x\n", s->flags);
    printf("           APPEND    %s\n", tq_xs_enabled(s->flags, FLAG_APPEND));
    printf("           CONSUME   %s\n", tq_xs_enabled(s->flags, FLAG_CONSUME));
    printf("           LIMIT     %s\n", tq_xs_enabled(s->flags, FLAG_LIMIT));
    printf("\n");
}

// Reads a signed integer argument, or dflt when it is absent.
int opt_int(I32 ax, I32 items, I32 i, int dflt)
{
    return items > i ? (int)tq_xs_iv(Tarq_xs_arg(ax, i)) : dflt;
}

// Pushes a new stream object blessed into the class named by the first
// argument (unblessed when it is undefined), or undef, and in list context
// the status.
void return_stream(I32 ax, SV *classname, Bzip2StreamRecord *s, int err)
{
    SV *vals[2];
    if (s) {
        const char *cls = NULL;
        if (SvOK(classname)) {
            STRLEN len;
            cls = Tarq_sv_2pvbyte(classname, &len);
        }
        // The new reference holds the raw address of the record, which is how later method calls
        // find it again. From here the object owns the record, and DESTROY must release it.
        vals[0] = Tarq_sv_setref_pv(Tarq_sv_newmortal(), cls, s);
    } else {
        vals[0] = &TQ_sv_undef;
    }
    // On a failed construction this is where the caller learns the reason: list context gets undef
    // plus the status, scalar context just undef.
    vals[1] = status_sv(err);
    tq_xs_return(ax, vals, tq_xs_list_context() ? 2 : 1);
}

// Turns the method's first argument back into its record. The cast itself checks nothing, so the
// class passed here must be the one whose constructor made the stream; the method name and "s" are
// handed on for the helper's use.
Bzip2StreamRecord *rec(SV *sv, const char *cls, const char *method)
{
    return static_cast<Bzip2StreamRecord *>(Tarq_xs_live_object(sv, method, "s", cls));
}

} // namespace

#include "constants.inc"

static void XS_Compress__Raw__Bzip2_bzlibversion(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    SV *const targ = Tarq_xs_target();
    Tarq_sv_setpv(targ, BZ2_bzlibVersion());
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

static void XS_Compress__Raw__Bzip2_new(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 5, "className, appendOut=1, blockSize100k=1, workfactor=0, verbosity=0", &items);
    Tarq_xs_hold_args(ax, items);
    SV *const classname = Tarq_xs_arg(ax, 0);
    const int appendOut = opt_int(ax, items, 1, 1);
    const int blockSize100k = opt_int(ax, items, 2, 1);
    const int workfactor = opt_int(ax, items, 3, 0);
    const int verbosity = opt_int(ax, items, 4, 0);
    Bzip2StreamRecord *s = InitStream();
    // The library takes verbosity before workfactor, the reverse of the Perl argument order. It
    // accepts block sizes 1 to 9 and work factors 0 to 250, and answers BZ_PARAM_ERROR for values
    // outside those ranges, which ends in the failure branch below.
    const int err = BZ2_bzCompressInit(&s->stream, blockSize100k, verbosity, workfactor);
    if (err != BZ_OK) {
        // A failed Init leaves no library state behind, so freeing the record is enough; the null
        // pointer then makes return_stream hand back undef.
        Tarq_safesysfree(s);
        s = NULL;
    } else {
        PostInitStream(s, appendOut ? FLAG_APPEND : 0);
    }
    return_stream(ax, classname, s, err);
}

static void XS_Compress__Raw__Bunzip2_new(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 6, "className, appendOut=1, consume=1, small=0, verbosity=0, limitOutput=0", &items);
    Tarq_xs_hold_args(ax, items);
    SV *const classname = Tarq_xs_arg(ax, 0);
    const int appendOut = opt_int(ax, items, 1, 1);
    const int consume = opt_int(ax, items, 2, 1);
    const int small = opt_int(ax, items, 3, 0);
    const int verbosity = opt_int(ax, items, 4, 0);
    const int limitOutput = opt_int(ax, items, 5, 0);
    Bzip2StreamRecord *s = InitStream();
    // Here too the order differs from the Perl arguments: verbosity goes before small. A nonzero
    // small selects the library's slower decompression method that needs less memory.
    const int err = BZ2_bzDecompressInit(&s->stream, verbosity, small);
    if (err != BZ_OK) {
        Tarq_safesysfree(s);
        s = NULL;
    } else {
        int flags = 0;
        if (appendOut)
            flags |= FLAG_APPEND;
        if (consume)
            flags |= FLAG_CONSUME;
        // Limited output implies consuming input. One limited call may stop with input unread, and
        // the caller can continue correctly only if the bytes already used are gone from its
        // buffer. So limitOutput=1 with consume=0 still sets both bits.
        if (limitOutput)
            flags |= FLAG_CONSUME | FLAG_LIMIT;
        PostInitStream(s, flags);
    }
    return_stream(ax, classname, s, err);
}

static void XS_Compress__Raw__Bzip2_bzdeflate(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "s, buf, output", NULL);
    Tarq_xs_hold_args(ax, 3);
    Bzip2StreamRecord *s = rec(Tarq_xs_arg(ax, 0), BZIP2_CLASS, "Compress::Raw::Bzip2::bzdeflate");
    SV *const outarg = Tarq_xs_arg(ax, 2);
    SV *buf = deRef(Tarq_xs_arg(ax, 1), "deflate");
    tq_xs_bytes(buf, "Wide character in Compress::Raw::Bzip2::bzdeflate input parameter");
    STRLEN origlen;
    char *in = SvPV_nomg(buf, origlen);
    SV *output = deRef_l(outarg, "deflate");
    tq_xs_bytes(output, "Wide character in Compress::Raw::Bzip2::bzdeflate output parameter");
    // Without append mode the old contents are dropped by setting the length to 0, which keeps the
    // allocated buffer for reuse.
    if (!(s->flags & FLAG_APPEND))
        SvCUR_set(output, 0);
    // the library counts its input in 32 bits: feed a longer buffer in slices
    STRLEN left = origlen;
    // Set once for the whole buffer: the library advances next_in as it reads, and the slices are
    // adjacent, so the loop below has to refill avail_in and nothing else.
    s->stream.next_in = in;
    s->stream.avail_in = 0;
    tq_xs_out c;
    tq_xs_out_start(&c, output, &s->stream, s->bufsize);
    int err = BZ_OK;
    // Runs while input is waiting, either unsliced in left or already offered in avail_in. BZ_RUN
    // with no input to take would return BZ_PARAM_ERROR, so an empty buffer skips the loop and the
    // call returns BZ_OK rather than BZ_RUN_OK.
    while (left || s->stream.avail_in) {
        if (s->stream.avail_in == 0) {
            // A slice is at most 2147483647 bytes, which fits the library's unsigned count. A
            // 5368709120-byte buffer is fed as two slices of that size and a last one of
            // 1073741826.
            const unsigned slice = left > UINT32_MAX / 2 ? UINT32_MAX / 2 : (unsigned)left;
            s->stream.avail_in = slice;
            left -= slice;
        }
        // The library needs room to write before it can make progress, so the buffer is grown
        // before the call whenever it is full.
        if (s->stream.avail_out == 0)
            tq_xs_out_grow(&c, output, &s->stream);
        err = BZ2_bzCompress(&s->stream, BZ_RUN);
        if (err != BZ_RUN_OK)
            break;
    }
    const STRLEN total = tq_xs_out_length(&c, &s->stream);
    // Subtracting the prefix leaves out what the output held before this call: with 10 bytes there
    // already and a total of 60, 50 are added.
    s->compressedBytes += (uint32_t)(total - c.prefix);
    // Counts what the library really took, leaving out both unsliced input and the unread part of
    // the current slice, so the total is right even when the loop stops on an error.
    s->uncompressedBytes += (uint32_t)(origlen - left - s->stream.avail_in);
    s->last_status = err;
    // The output is finished and its set magic run only after BZ_RUN_OK. Success does not mean all
    // compressed data has been written: the library holds back partial blocks until bzflush or
    // bzclose.
    if (err == BZ_RUN_OK) {
        tq_xs_out_finish(output, total);
        SvSETMAGIC(output);
    }
    // The stream's pointers refer to buffers of the caller's scalars, which may move or vanish
    // after the return. Each operation therefore sets up its input count and output again before
    // calling the library.
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

// bzflush (alias 0) and bzclose (alias 1): drain the compressor with the
// flush or the finish action.
static void XS_Compress__Raw__Bzip2_bzflush(CV *cv)
{
    const bool close = CvXSUBANY(cv).any_i32 == 1;
    const I32 ax = Tarq_xs_args(cv, 2, 2, "s, output", NULL);
    Tarq_xs_hold_args(ax, 2);
    Bzip2StreamRecord *s = rec(Tarq_xs_arg(ax, 0), BZIP2_CLASS,
                               close ? "Compress::Raw::Bzip2::bzclose" : "Compress::Raw::Bzip2::bzflush");
    // No new input is offered while draining. The library also requires avail_in to stay unchanged
    // through a sequence of flush or finish calls, and 0 meets that.
    s->stream.avail_in = 0;
    SV *output = deRef_l(Tarq_xs_arg(ax, 1), close ? "close" : "flush");
    tq_xs_bytes(output, close ? "Wide character in Compress::Raw::Bzip2::bzclose input parameter"
                              : "Wide character in Compress::Raw::Bzip2::bzflush input parameter");
    if (!(s->flags & FLAG_APPEND))
        SvCUR_set(output, 0);
    tq_xs_out c;
    tq_xs_out_start(&c, output, &s->stream, s->bufsize);
    // The code that says draining is complete depends on the action: a flush returns BZ_FLUSH_OK
    // until it ends with BZ_RUN_OK, and a finish returns BZ_FINISH_OK until it ends with
    // BZ_STREAM_END.
    const int done = close ? BZ_STREAM_END : BZ_RUN_OK;
    int err;
    for (;;) {
        if (s->stream.avail_out == 0)
            tq_xs_out_grow(&c, output, &s->stream);
        err = BZ2_bzCompress(&s->stream, close ? BZ_FINISH : BZ_FLUSH);
        // Errors are negative, so any other non-negative code means more output is pending and the
        // loop goes round again with a larger buffer if needed. After a flush the stream accepts
        // more input; after a finish it does not.
        if (err < 0 || err == done)
            break;
    }
    s->last_status = err;
    const STRLEN total = tq_xs_out_length(&c, &s->stream);
    s->compressedBytes += (uint32_t)(total - c.prefix);
    if (err == done) {
        tq_xs_out_finish(output, total);
        SvSETMAGIC(output);
    }
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

static void XS_Compress__Raw__Bunzip2_bzinflate(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "s, buf, output", NULL);
    Tarq_xs_hold_args(ax, 3);
    Bzip2StreamRecord *s = rec(Tarq_xs_arg(ax, 0), BUNZIP2_CLASS, "Compress::Raw::Bunzip2::bzinflate");
    SV *const outarg = Tarq_xs_arg(ax, 2);
    SV *buf = deRef(Tarq_xs_arg(ax, 1), "bzinflate");
    // Consuming alters the caller's input scalar at the end of the call, so a read-only one is
    // refused before the output is touched or any data is decoded.
    if ((s->flags & FLAG_CONSUME) && SvREADONLY(buf))
        Tarq_croak("Compress::Raw::Bunzip2::bzinflate input parameter cannot be read-only when ConsumeInput is specified");
    tq_xs_bytes(buf, "Wide character in Compress::Raw::Bunzip2::bzinflate input parameter");
    STRLEN origlen;
    char *in = Tarq_sv_pvbyten_force(buf, &origlen);
    SV *output = deRef_l(outarg, "bzinflate");
    const bool out_utf8 = tq_xs_bytes(output, "Wide character in Compress::Raw::Bunzip2::bzinflate output parameter");
    if (!(s->flags & FLAG_APPEND))
        SvCUR_set(output, 0);
    // A limited call runs the decompressor once, so its room is secured in advance. With 100 bytes
    // already in the output and a bufsize of 16384, the allocation must be at least 16485,
    // counting one spare byte for the terminator.
    if ((s->flags & FLAG_LIMIT) && SvLEN(output) < SvCUR(output) + 1 + s->bufsize)
        (void)SvGROW(output, s->bufsize + SvCUR(output) + 1);
    STRLEN left = origlen;
    s->stream.next_in = in;
    s->stream.avail_in = 0;
    tq_xs_out c;
    tq_xs_out_start(&c, output, &s->stream, s->bufsize);
    // Cleared before decoding so that a failing call reports 0 and not the count of the call
    // before it.
    s->inflateCount = 0;
    int err;
    for (;;) {
        if (s->stream.avail_in == 0 && left) {
            const unsigned slice = left > UINT32_MAX / 2 ? UINT32_MAX / 2 : (unsigned)left;
            s->stream.avail_in = slice;
            left -= slice;
        }
        if (s->stream.avail_out == 0)
            tq_xs_out_grow(&c, output, &s->stream);
        err = BZ2_bzDecompress(&s->stream);
        // Leaves on the end of the stream, on an error, or after one pass in limited mode, where
        // unread input and undelivered output wait for the next call.
        if (err != BZ_OK || (s->flags & FLAG_LIMIT))
            break;
        // Spare output room together with exhausted input means the library has nothing more to
        // give. If the output is exactly full, more decoded data may be pending, so the loop grows
        // the buffer and calls again even with no input left.
        if (s->stream.avail_out != 0 && s->stream.avail_in == 0 && !left)
            break;
    }
    s->last_status = err;
    if (err == BZ_OK || err == BZ_STREAM_END) {
        const STRLEN total = tq_xs_out_length(&c, &s->stream);
        // Input not used is the unread part of the slice plus what was never sliced. It can be
        // nonzero after BZ_STREAM_END, when other data follows the compressed stream: of 1000
        // bytes with 40 unread, 960 are counted and 40 are left.
        const STRLEN in_left = s->stream.avail_in + left;
        s->inflateCount = (uint32_t)(total - c.prefix);
        s->uncompressedBytes += s->inflateCount;
        s->compressedBytes += (uint32_t)(origlen - in_left);
        tq_xs_out_finish(output, total);
        // The upgrade must follow tq_xs_out_finish, because it converts the string as its final
        // length defines it; the byte counts above are taken before it and so measure raw
        // decompressed bytes.
        if (out_utf8)
            Tarq_sv_utf8_upgrade(output);
        SvSETMAGIC(output);
        // Done after the output is complete, and skipped on errors, so a failed call does not
        // remove input.
        if (s->flags & FLAG_CONSUME)
            tq_xs_consume(buf, &s->stream, in_left);
    }
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

// The unsigned accessors of both classes: the alias index is the class
// (0 compressor, 1 decompressor).

namespace {

// Indexed by the alias number given at registration, so the order here must match the 0 and 1 used
// in the boot function.
const char *const CLASSES[2] = {BZIP2_CLASS, BUNZIP2_CLASS};

Bzip2StreamRecord *accessor_rec(CV *cv, I32 ax, const char *field)
{
    const int k = CvXSUBANY(cv).any_i32;
    // The longest name built here, "Compress::Raw::Bunzip2::uncompressedBytes", has 41 characters,
    // and snprintf would cut a longer one off at the buffer's end.
    char name[96];
    snprintf(name, sizeof name, "%s::%s", CLASSES[k], field);
    return rec(Tarq_xs_arg(ax, 0), CLASSES[k], name);
}

} // namespace

// Defines one accessor function per field. The expression is written in terms of s, the macro's
// own local variable, so that name must stay the same in both places; the field name also becomes
// the method name passed to accessor_rec.
#define TQ_BZIP2_ACCESSOR(field, expr)                                           \
    static void XS_Compress__Raw__Bzip2_get_##field(CV *cv)                      \
    {                                                                            \
        const I32 ax = Tarq_xs_args(cv, 1, 1, "s", NULL);                          \
        Bzip2StreamRecord *s = accessor_rec(cv, ax, #field);                     \
        Tarq_xs_return_uv(ax, (expr));                                             \
    }

// The two library totals are given as their low 32 bits only, so they restart at 0 after 4 GiB.
// The cast on status turns a negative code into its unsigned form: -5 reads as 4294967291.
TQ_BZIP2_ACCESSOR(total_in_lo32, s->stream.total_in_lo32)
TQ_BZIP2_ACCESSOR(total_out_lo32, s->stream.total_out_lo32)
TQ_BZIP2_ACCESSOR(compressedBytes, s->compressedBytes)
TQ_BZIP2_ACCESSOR(uncompressedBytes, s->uncompressedBytes)
TQ_BZIP2_ACCESSOR(inflateCount, s->inflateCount)
TQ_BZIP2_ACCESSOR(status, (uint32_t)s->last_status)

static void XS_Compress__Raw__Bzip2_DispStream(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "s, message=NULL", &items);
    Tarq_xs_hold_args(ax, items);
    Bzip2StreamRecord *s = accessor_rec(cv, ax, "DispStream");
    const char *message = NULL;
    // An omitted or undefined message leaves the pointer null, and DispStream then prints the
    // heading without it.
    if (items == 2 && SvOK(Tarq_xs_arg(ax, 1))) {
        STRLEN len;
        message = Tarq_sv_2pvbyte(Tarq_xs_arg(ax, 1), &len);
    }
    (void)Tarq_my_fflush_all();
    DispStream(s, message);
    // The dump goes through C stdio, so it is flushed here to appear before anything the program
    // prints afterwards.
    fflush(stdout);
    Tarq_xs_return_empty(ax);
}

static void XS_Compress__Raw__Bzip2_DESTROY(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "s", NULL);
    const int k = CvXSUBANY(cv).any_i32;
    auto *s = static_cast<Bzip2StreamRecord *>(Tarq_xs_object_take(
        Tarq_xs_arg(ax, 0), k ? "Compress::Raw::Bunzip2::DESTROY" : "Compress::Raw::Bzip2::DESTROY", "s",
        k ? BUNZIP2_CLASS : BZIP2_CLASS));
    // A null result means there is no record to release, and the method then does nothing.
    if (s) {
        // The End function must match the Init function that built the state, which the alias
        // tells. It reads the stream inside the record, so the record is freed after it.
        if (k)
            BZ2_bzDecompressEnd(&s->stream);
        else
            BZ2_bzCompressEnd(&s->stream);
        Tarq_safesysfree(s);
    }
    Tarq_xs_return_empty(ax);
}

// Called by the library when its internal consistency check fails (a
// library built with its own error hook; Debian's prints and exits).
TQ_API void bz_internal_error(int errorcode)
{
    // The library does not expect this hook to return, since its state is already inconsistent;
    // croaking leaves the library call altogether.
    Tarq_croak("bz_internal_error %d\n", errorcode);
}

namespace {

// The alias becomes the number a shared function reads from its CV: it selects the class for
// accessors, DispStream and DESTROY, and flush or close for bzflush.
void reg(const char *name, XSUB f, I32 alias = 0)
{
    (void)tq_xs_register(name, f, "Bzip2", alias);
}

} // namespace

// Registers the Perl-visible methods of both classes, then checks the library actually linked at
// run time. The alias passed with each shared function must agree with the class in its name, or
// the method would look for the wrong kind of stream.
TQ_API void boot_Compress__Raw__Bzip2(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("2.024", 5);
    reg("Compress::Raw::Bzip2::constant", XS_Compress__Raw__Bzip2_constant);
    reg("Compress::Raw::Bzip2::bzlibversion", XS_Compress__Raw__Bzip2_bzlibversion);
    reg("Compress::Raw::Bzip2::new", XS_Compress__Raw__Bzip2_new);
    reg("Compress::Raw::Bunzip2::new", XS_Compress__Raw__Bunzip2_new);
    reg("Compress::Raw::Bzip2::DispStream", XS_Compress__Raw__Bzip2_DispStream, 0);
    reg("Compress::Raw::Bzip2::bzdeflate", XS_Compress__Raw__Bzip2_bzdeflate);
    reg("Compress::Raw::Bzip2::DESTROY", XS_Compress__Raw__Bzip2_DESTROY, 0);
    reg("Compress::Raw::Bzip2::bzclose", XS_Compress__Raw__Bzip2_bzflush, 1);
    reg("Compress::Raw::Bzip2::bzflush", XS_Compress__Raw__Bzip2_bzflush, 0);
    reg("Compress::Raw::Bzip2::total_in_lo32", XS_Compress__Raw__Bzip2_get_total_in_lo32, 0);
    reg("Compress::Raw::Bzip2::total_out_lo32", XS_Compress__Raw__Bzip2_get_total_out_lo32, 0);
    reg("Compress::Raw::Bzip2::compressedBytes", XS_Compress__Raw__Bzip2_get_compressedBytes, 0);
    reg("Compress::Raw::Bzip2::uncompressedBytes", XS_Compress__Raw__Bzip2_get_uncompressedBytes, 0);
    reg("Compress::Raw::Bunzip2::DispStream", XS_Compress__Raw__Bzip2_DispStream, 1);
    reg("Compress::Raw::Bunzip2::bzinflate", XS_Compress__Raw__Bunzip2_bzinflate);
    reg("Compress::Raw::Bunzip2::inflateCount", XS_Compress__Raw__Bzip2_get_inflateCount, 1);
    reg("Compress::Raw::Bunzip2::DESTROY", XS_Compress__Raw__Bzip2_DESTROY, 1);
    reg("Compress::Raw::Bunzip2::status", XS_Compress__Raw__Bzip2_get_status, 1);
    reg("Compress::Raw::Bunzip2::total_in_lo32", XS_Compress__Raw__Bzip2_get_total_in_lo32, 1);
    reg("Compress::Raw::Bunzip2::total_out_lo32", XS_Compress__Raw__Bzip2_get_total_out_lo32, 1);
    reg("Compress::Raw::Bunzip2::compressedBytes", XS_Compress__Raw__Bzip2_get_compressedBytes, 1);
    reg("Compress::Raw::Bunzip2::uncompressedBytes", XS_Compress__Raw__Bzip2_get_uncompressedBytes, 1);
    const char *v = BZ2_bzlibVersion();
    // Just the first character is compared, so a version string such as "1.0.8" passes and one
    // starting with another digit stops the module from loading.
    if (v[0] != '1')
        Tarq_croak("Compress::Raw::Bzip2 needs bzip2 version 1.x, you have %s\n", v);
    Tarq_xs_boot_end(ax);
}
