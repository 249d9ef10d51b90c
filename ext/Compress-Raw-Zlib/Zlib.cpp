// The compiled half of Compress::Raw::Zlib: zlib's streaming compressor
// and decompressor for programs.  A stream object is a blessed reference
// to the address of one ZlibStreamRecord, which holds zlib's own stream
// record, the options, running counters and checksums.  Every operation
// fills a caller's output buffer that grows as needed and returns a status
// value (zlib's code and its message in one value).  The scan stream reads
// an existing compressed stream block by block, keeping only the last 32 KB
// of its data, so that a compression stream can continue it.
#include "tarq/tarq.h"
#include "tarq/xsbuffer.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

namespace {

// Option bits of a stream, as the language half builds them.
constexpr int FLAG_APPEND = 0x1;
// Deflate sums the input it is given, while inflate and scan sum the data they produce, so with
// this bit the value covers the uncompressed side in both directions. The running sum restarts in
// PostInitStream.
constexpr int FLAG_CRC32 = 0x2;
constexpr int FLAG_ADLER32 = 0x4;
// With this bit inflate refuses a read-only input buffer, because what it has read is to be taken
// out of that buffer afterwards.
constexpr int FLAG_CONSUME = 0x8;
// Makes inflate stop after one productive zlib call instead of growing the output until the input
// is used up. The caller is then expected to come back with the input that is left.
constexpr int FLAG_LIMIT = 0x10;

// Deflate data can refer back at most 32768 bytes, so this much recent output is all that a
// continuing compressor needs as its dictionary.
constexpr uInt WINDOW_SIZE = 32768;

// Flush mode that stops inflate at block boundaries.
constexpr int FLUSH_BLOCK = 5;

// State behind one stream object of any of the three classes. It is created zeroed by InitStream,
// filled by an init function and PostInitStream, and released by FreeStream after zlib's own state
// has been ended. The fields from window onwards serve the scan stream.
struct ZlibStreamRecord {
    int flags;
    // Running CRC-32, updated when FLAG_CRC32 is set. A compressor made from a scan stream takes
    // over the scan's value, so the sum goes on over old and new data together.
    uint32_t crc32;
    uint32_t adler32;
    z_stream stream;
    // Buffer size handed to the output helper at the start of a call. With FLAG_LIMIT it is also
    // the free room that inflate makes sure of before it starts.
    uint32_t bufsize;
    // Private copy of the preset dictionary of an inflate stream with a zlib or gzip wrapper, kept
    // until inflate asks for it. It is NULL when there is none or when a raw stream got its
    // dictionary at once. The record owns it.
    SV *dictionary;
    // Value of zlib's adler field taken when a dictionary is set or asked for. PostInitStream
    // leaves it alone, so it can be stored before that call.
    uint32_t dict_adler;
    // Result of the latest data call on the stream, as the status accessor reports it. Flush
    // stores Z_OK here for a finished stream, while inflate and scan store Z_STREAM_END.
    int last_status;
    // True when windowBits is negative, which is zlib's way of asking for raw deflate data without
    // header or trailer.
    bool zip_mode;
    // Set when _deflateParams made zlib emit a byte. The next deflate or flush writes that byte
    // first and clears the flag.
    bool pending_valid;
    Bytef pending_byte;
    // Parameters in force. They are kept so that _deflateParams can change the level or the
    // strategy alone and pass the other one unchanged, and so that a reset can hand windowBits to
    // PostInitStream again.
    int level, method, windowBits, memLevel, strategy;
    // Bytes produced by the latest inflate or scan call. Both set it to 0 before their loop.
    uint32_t inflateCount;
    // Total kept in 32 bits, so it wraps modulo 2**32 on very long streams.
    uint32_t compressedBytes;
    uint32_t uncompressedBytes;
    // Circular buffer of WINDOW_SIZE bytes that receives the scanned data. It is allocated for
    // scan streams and stays NULL in the others.
    unsigned char *window;
    // Number of unused high bits in the last byte read when the newest non-final block boundary
    // was met, 0 to 7. With 3, the following block starts at bit 5 of that byte; with 0 it starts
    // on a fresh byte.
    int lastBlockBits;
    // Number of unused high bits in the byte where the final block ends. With 3, the low five bits
    // of that byte still belong to the data and must be kept by whoever appends to it.
    int endBits;
    // Nonzero once the window has been filled to its end. From then on its oldest byte lies at
    // windowFill rather than at 0.
    int windowWrapped;
    // Index in the window where the next output byte goes, and the number of valid bytes as long
    // as nothing has wrapped. After the stream end it is the length of the dictionary that
    // _createDeflateStream uses.
    uint32_t windowFill;
    // zlib's total_in at the end of the latest scan call, hence the position in the compressed
    // stream up to which input has been read.
    int64_t lastBufferOffset;
    // Position where the compressed data ends, moved back by one if the final block ends inside a
    // byte, so that it points at the byte that still has room.
    int64_t endOffset;
    // total_in at the newest boundary not belonging to the final block, which after a full scan is
    // where the last block begins. If lastBlockBits is nonzero the block starts inside the byte
    // before, so the accessor subtracts 1: 500 with 3 unused bits is reported as 499.
    uint32_t lastBlockOffset;
    // Last byte that inflate took from the input. When the data ends inside a byte, its low bits
    // are fed to the new compressor.
    unsigned char lastInputByte;
};

// These names serve both for blessing new objects and for checking the object a method receives,
// so the two sides must use the same constants.
const char DEFLATE_CLASS[] = "Compress::Raw::Zlib::deflateStream";
const char INFLATE_CLASS[] = "Compress::Raw::Zlib::inflateStream";
const char SCAN_CLASS[] = "Compress::Raw::Zlib::inflateScanStream";

// The messages of zlib's codes, at index 2 minus the code.
const char my_z_errmsg[][32] = {
    "need dictionary",      // Z_NEED_DICT 2
    "stream end",           // Z_STREAM_END 1
    "",                     // Z_OK 0
    "file error",           // Z_ERRNO (-1)
    "stream error",         // Z_STREAM_ERROR (-2)
    "data error",           // Z_DATA_ERROR (-3)
    "insufficient memory",  // Z_MEM_ERROR (-4)
    "buffer error",         // Z_BUF_ERROR (-5)
    "incompatible version", // Z_VERSION_ERROR (-6)
    ""};
// Ties the table to the bound of 10 written out in GetErrorString. Adding or removing a message
// without changing that bound stops the build.
static_assert(sizeof my_z_errmsg / sizeof my_z_errmsg[0] == 10);

// Turns a zlib code into its text. The returned pointer is not owned by the caller, and for
// Z_ERRNO it is strerror's text for the current errno, so errno must not be disturbed before this
// call.
const char *GetErrorString(int code)
{
    if (code == Z_ERRNO)
        return strerror(errno);
    // Codes run downwards from 2, so the index is the distance from 2: Z_STREAM_END (1) gives 1,
    // Z_DATA_ERROR (-3) gives 5 and Z_VERSION_ERROR (-6) gives 8. A code such as 3 gives -1 and
    // falls out of the table.
    const int i = 2 - code;
    if (i < 0 || i >= 10)
        return "";
    return my_z_errmsg[i];
}

// Must run before anything that could change errno, since GetErrorString reads it for Z_ERRNO.
SV *status_sv(int code)
{
    return tq_xs_status(code, GetErrorString(code));
}

// Gives a record whose bytes are all zero, which the rest relies on. Null zalloc and zfree make
// zlib use its own allocator, and null dictionary and window tell FreeStream there is nothing to
// release. The caller owns the record.
ZlibStreamRecord *InitStream()
{
    auto *s = static_cast<ZlibStreamRecord *>(Tarq_safesysmalloc(sizeof(ZlibStreamRecord)));
    memset(s, 0, sizeof *s);
    return s;
}

// Finishes a new record and also restarts one after a zlib reset, when it is called with the
// record's own flags and bufsize. It clears counters and checksums but does not touch the
// compression parameters, the dictionary or the window.
void PostInitStream(ZlibStreamRecord *s, int flags, uint32_t bufsize, int windowBits)
{
    s->bufsize = bufsize;
    s->compressedBytes = s->uncompressedBytes = 0;
    s->last_status = 0;
    s->flags = flags;
    s->zip_mode = windowBits < 0;
    // Calling the checksum function with a null buffer yields its proper starting value, which is
    // 0 for CRC-32 and 1 for Adler-32. A zeroed field would therefore be wrong for Adler-32.
    if (flags & FLAG_CRC32)
        s->crc32 = (uint32_t)::crc32(0L, Z_NULL, 0);
    if (flags & FLAG_ADLER32)
        s->adler32 = (uint32_t)::adler32(0L, Z_NULL, 0);
}

// Releases what the record itself owns. It does not end zlib's state, so deflateEnd or inflateEnd
// has to run first: the z_stream that leads to that state lies inside the memory freed here.
void FreeStream(ZlibStreamRecord *s)
{
    if (s->dictionary)
        Tarq_sv_free(s->dictionary);
    if (s->window)
        Tarq_safesysfree(s->window);
    Tarq_safesysfree(s);
}

// Writes the dump with C's printf, so the caller has to flush the program's own output before and
// stdout afterwards to keep the text in order. A null stream is reported and ends the dump early.
void DispStream(ZlibStreamRecord *s, const char *message)
{
    printf("DispStream 0x%lx", TQ_XS_PTR(s));
    if (message)
        printf("- %s \n", message);
    printf("\n");
    if (!s) {
        printf("    stream pointer is NULL\n");
        return;
    }
    printf("    stream           0x%lx\n", TQ_XS_PTR(&s->stream));
    printf("           zalloc    0x%lx\n", TQ_XS_PTR(s->stream.zalloc));
    printf("           zfree     0x%lx\n", TQ_XS_PTR(s->stream.zfree));
    printf("           opaque    0x%lx\n", TQ_XS_PTR(s->stream.opaque));
    // zlib leaves msg null while it has nothing to report, and a null pointer must not reach %s.
    printf("           msg       %s\n", s->stream.msg ? s->stream.msg : "");
    tq_xs_disp_ptr("           next_in   ", s->stream.next_in, s->stream.avail_in);
    tq_xs_disp_ptr("           next_out  ", s->stream.next_out, s->stream.avail_out);
    printf("           avail_in  %lu\n", (unsigned long)s->stream.avail_in);
    printf("           avail_out %lu\n", (unsigned long)s->stream.avail_out);
    printf("           total_in  %ld\n", (long)s->stream.total_in);
    printf("           total_out %ld\n", (long)s->stream.total_out);
    printf("           adler     %ld\n", (long)s->stream.adler);
    printf("    bufsize          %ld\n", (long)s->bufsize);
    printf("    dictionary       0x%lx\n", TQ_XS_PTR(s->dictionary));
    printf("    dict_adler       0x%ld\n", (long)s->dict_adler);
    printf("    zip_mode         %d\n", s->zip_mode);
    printf("    crc32            0x%x\n", s->crc32);
    printf("    adler32          0x%x\n", s->adler32);
    printf("    flags            0x%x\n", s->flags);
    printf("           APPEND    %s\n", tq_xs_enabled(s->flags, FLAG_APPEND));
    printf("           CRC32     %s\n", tq_xs_enabled(s->flags, FLAG_CRC32));
    printf("           ADLER32   %s\n", tq_xs_enabled(s->flags, FLAG_ADLER32));
    printf("           CONSUME   %s\n", tq_xs_enabled(s->flags, FLAG_CONSUME));
    printf("           LIMIT     %s\n", tq_xs_enabled(s->flags, FLAG_LIMIT));
    printf("    window           0x%lx\n", TQ_XS_PTR(s->window));
    printf("\n");
}

// Writes the pending byte of a parameter change before anything else.
void write_pending(ZlibStreamRecord *s, tq_xs_out *c, SV *out)
{
    // Called right after tq_xs_out_start and before the first deflate call. The byte comes earlier
    // in the compressed stream than anything zlib will emit now, so writing it later would corrupt
    // the data.
    if (!s->pending_valid)
        return;
    if (s->stream.avail_out == 0)
        tq_xs_out_grow(c, out, &s->stream);
    *s->stream.next_out++ = s->pending_byte;
    // The output length is worked out from the stream's counters, so the room has to shrink by the
    // byte written by hand or it would be lost from the total.
    s->stream.avail_out--;
    s->pending_valid = false;
}

// Shared lookup of the compression methods. The method name is passed along with the class the
// object must have.
ZlibStreamRecord *deflate_rec(SV *sv, const char *method)
{
    return static_cast<ZlibStreamRecord *>(Tarq_xs_live_object(sv, method, "s", DEFLATE_CLASS));
}

// Initialises zlib's compressor on a new record with the parameters.
int deflate_setup(ZlibStreamRecord *s, int level, int method, int windowBits, int memLevel, int strategy)
{
    // Stored before zlib is called because _deflateParams and deflateReset read them later. If the
    // call fails, the caller frees the whole record and the values go with it.
    s->level = level;
    s->method = method;
    s->windowBits = windowBits;
    s->memLevel = memLevel;
    s->strategy = strategy;
    // The underscore function takes the header's version and the size of z_stream, which zlib
    // compares with its own. A library that does not match the header answers Z_VERSION_ERROR
    // instead of working on a wrong layout.
    return deflateInit2_(&s->stream, level, method, windowBits, memLevel, strategy, ZLIB_VERSION,
                         (int)sizeof(z_stream));
}

// Pushes a new stream object (or undef) and, in list context, the status.
void return_stream(I32 ax, ZlibStreamRecord *s, const char *cls, int err)
{
    // The object is made first and the status second. A null record becomes undef, so the program
    // can test the first value and, in list context, read the reason from the second. In scalar
    // context the status is not returned.
    SV *vals[2];
    vals[0] = s ? Tarq_sv_setref_pv(Tarq_sv_newmortal(), cls, s) : &TQ_sv_undef;
    vals[1] = status_sv(err);
    tq_xs_return(ax, vals, tq_xs_list_context() ? 2 : 1);
}

} // namespace

// --- package functions --------------------------------------------------

#include "constants.inc"

// Reports the version of the zlib library in use at run time, whereas ZLIB_VERNUM below is the
// number from the header this code was built with. The two can differ with a shared library.
static void XS_Compress__Raw__Zlib_zlib_version(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    SV *const targ = Tarq_xs_target();
    Tarq_sv_setpv(targ, zlibVersion());
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

static void XS_Compress__Raw__Zlib_ZLIB_VERNUM(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    Tarq_xs_return_uv(ax, ZLIB_VERNUM);
}

// crc32(buf, crc=crcInitial) and adler32(buf, adler=adlerInitial): one
// function, alias index 0 for crc32 and 1 for adler32.
static void XS_Compress__Raw__Zlib_crc32(CV *cv)
{
    // The alias index given at registration picks the algorithm, and with it the starting value,
    // the parameter names and the messages.
    const bool adler = CvXSUBANY(cv).any_i32 == 1;
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, adler ? "buf, adler=adlerInitial" : "buf, crc=crcInitial", &items);
    Tarq_xs_hold_args(ax, items);
    SV *const targ = Tarq_xs_target();
    SV *buf = deRef(Tarq_xs_arg(ax, 0), adler ? "adler32" : "crc32");
    tq_xs_bytes(buf, adler ? "Wide character in Compress::Raw::Zlib::adler32" : "Wide character in Compress::Raw::Zlib::crc32");
    STRLEN len;
    const char *p = SvPV_nomg(buf, len);
    // Without a second argument, or with an undefined one, the sum starts from the algorithm's
    // initial value. A given one is cut to 32 bits and continued, so the sum of a long text can be
    // built up piece by piece.
    uLong start = adler ? ::adler32(0L, Z_NULL, 0) : ::crc32(0L, Z_NULL, 0);
    if (items == 2 && SvOK(Tarq_xs_arg(ax, 1)))
        start = (uLong)(uint32_t)tq_xs_uv(Tarq_xs_arg(ax, 1));
    // The _z forms take a size_t length, so a buffer of 4 GB or more is summed in one call without
    // being cut to 32 bits.
    const uLong sum = adler ? ::adler32_z(start, (const Bytef *)p, len) : ::crc32_z(start, (const Bytef *)p, len);
    Tarq_sv_setuv(targ, sum);
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

// crc32_combine(crc1, crc2, len2) and adler32_combine: alias 0 and 1.
static void XS_Compress__Raw__Zlib_crc32_combine(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, CvXSUBANY(cv).any_i32 ? "adler1, adler2, len2" : "crc1, crc2, len2", NULL);
    Tarq_xs_hold_args(ax, 3);
    const uLong a = (uLong)tq_xs_uv(Tarq_xs_arg(ax, 0));
    const uLong b = (uLong)tq_xs_uv(Tarq_xs_arg(ax, 1));
    // The result depends on the length modulo 65521 (Adler-32's modulus)
    // or 2**32 - 1 (the order of x modulo the CRC-32 polynomial): reduced
    // there, any length gives the exact result, while zlib takes a length
    // above the largest offset as a negative one, on which its CRC walk
    // never ends.
    const UV len2 = tq_xs_uv(Tarq_xs_arg(ax, 2));
    Tarq_xs_return_uv(ax, CvXSUBANY(cv).any_i32 ? adler32_combine(a, b, (z_off_t)(len2 % 65521u))
                                                : crc32_combine(a, b, (z_off_t)(len2 % 4294967295u)));
}

// --- compression stream -----------------------------------------------

static void XS_Compress__Raw__Zlib__deflateInit(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 8, 8, "flags, level, method, windowBits, memLevel, strategy, bufsize, dictionary", NULL);
    Tarq_xs_hold_args(ax, 8);
    // The numbers are fetched before the record is allocated, so a conversion that dies leaves no
    // record behind.
    const int flags = (int)tq_xs_iv(Tarq_xs_arg(ax, 0));
    const int level = (int)tq_xs_iv(Tarq_xs_arg(ax, 1));
    const int method = (int)tq_xs_iv(Tarq_xs_arg(ax, 2));
    const int windowBits = (int)tq_xs_iv(Tarq_xs_arg(ax, 3));
    const int memLevel = (int)tq_xs_iv(Tarq_xs_arg(ax, 4));
    const int strategy = (int)tq_xs_iv(Tarq_xs_arg(ax, 5));
    const uint32_t bufsize = (uint32_t)tq_xs_uv(Tarq_xs_arg(ax, 6));
    SV *const dictionary = Tarq_xs_arg(ax, 7);
    ZlibStreamRecord *s = InitStream();
    int err = deflate_setup(s, level, method, windowBits, memLevel, strategy);
    // The dictionary has to be set after zlib's init and before the first deflate call. An
    // undefined or empty one leaves the stream as it is.
    if (err == Z_OK && SvOK(dictionary)) {
        STRLEN dlen;
        (void)SvPV(dictionary, dlen);
        if (dlen) {
            if (SvUTF8(dictionary) && !TQ_XSBUF_IN_BYTES) {
                // downgrade a copy: the program's dictionary stays as it is
                SV *copy = Tarq_sv_2mortal(Tarq_newSVsv(dictionary));
                // The second argument makes a failed downgrade return false rather than die. That
                // leaves the chance to free zlib's state and the record before the croak, which
                // does not come back here.
                if (!Tarq_sv_utf8_downgrade(copy, true)) {
                    deflateEnd(&s->stream);
                    FreeStream(s);
                    Tarq_croak("Wide character in Compress::Raw::Zlib::Deflate::new dicrionary parameter");
                }
                SV *const d = copy;
                // The length is read again because the downgraded copy can be shorter: a character
                // that took two bytes in UTF-8 takes one now.
                const char *p = SvPV_nomg(d, dlen);
                err = deflateSetDictionary(&s->stream, (const Bytef *)p, (uInt)dlen);
            } else {
                const char *p = SvPV_nomg(dictionary, dlen);
                err = deflateSetDictionary(&s->stream, (const Bytef *)p, (uInt)dlen);
            }
            s->dict_adler = (uint32_t)s->stream.adler;
        }
    }
    // Covers a failed init as well as a refused dictionary. After a failed init deflateEnd finds
    // no state and merely returns an error, which is ignored, so one path serves both cases.
    if (err != Z_OK) {
        deflateEnd(&s->stream);
        FreeStream(s);
        s = NULL;
    } else {
        PostInitStream(s, flags, bufsize, windowBits);
    }
    return_stream(ax, s, DEFLATE_CLASS, err);
}

// Compresses the whole input and appends to or replaces the output. zlib may hold data back, so
// the output can stay empty until later calls or a flush. On an error the counters and last_status
// are still updated, but the output is not finished.
static void XS_Compress__Raw__Zlib__deflateStream_deflate(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "s, buf, output", NULL);
    Tarq_xs_hold_args(ax, 3);
    ZlibStreamRecord *s = deflate_rec(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::deflateStream::deflate");
    SV *const outarg = Tarq_xs_arg(ax, 2);
    SV *buf = deRef(Tarq_xs_arg(ax, 1), "deflate");
    tq_xs_bytes(buf, "Wide character in Compress::Raw::Zlib::Deflate::deflate input parameter");
    STRLEN origlen;
    const char *in = SvPV_nomg(buf, origlen);
    // The checksums cover the uncompressed input as a whole and are taken before compression
    // starts, so an error from deflate does not take them back.
    if (s->flags & FLAG_CRC32)
        s->crc32 = (uint32_t)crc32_z(s->crc32, (const Bytef *)in, origlen);
    if (s->flags & FLAG_ADLER32)
        s->adler32 = (uint32_t)adler32_z(s->adler32, (const Bytef *)in, origlen);
    SV *output = deRef_l(outarg, "deflate");
    tq_xs_bytes(output, "Wide character in Compress::Raw::Zlib::Deflate::deflate output parameter");
    if (!(s->flags & FLAG_APPEND))
        SvCUR_set(output, 0);
    // zlib counts its input in 32 bits: feed a longer buffer in slices
    const Bytef *next = (const Bytef *)in;
    STRLEN left = origlen;
    tq_xs_out c;
    tq_xs_out_start(&c, output, &s->stream, s->bufsize);
    write_pending(s, &c, output);
    int err = Z_OK;
    // Empty input skips the loop, so no deflate call is made and the status is Z_OK. Otherwise the
    // loop runs until the last slice has been taken in completely.
    while (left || s->stream.avail_in) {
        if (s->stream.avail_in == 0) {
            // A slice holds at most 2147483647 bytes. An input of 5000000000 bytes is fed as two
            // slices of that size and a last one of 705032706.
            const uInt slice = left > (STRLEN)UINT32_MAX / 2 ? UINT32_MAX / 2 : (uInt)left;
            s->stream.next_in = (Bytef *)next;
            s->stream.avail_in = slice;
            next += slice;
            left -= slice;
        }
        // Deflate must have output room at the call. Without any it would return Z_BUF_ERROR, and
        // that would end the loop as if it were a real failure.
        if (s->stream.avail_out == 0)
            tq_xs_out_grow(&c, output, &s->stream);
        err = ::deflate(&s->stream, Z_NO_FLUSH);
        if (err != Z_OK)
            break;
    }
    const STRLEN total = tq_xs_out_length(&c, &s->stream);
    // The prefix is what the output already held in append mode, so the difference counts new
    // bytes alone. A pending byte written above is among them.
    s->compressedBytes += (uint32_t)(total - c.prefix);
    // Leaves out what was not read: the slices not yet handed over and the rest of the current
    // one. After an error the count therefore stays right.
    s->uncompressedBytes += (uint32_t)(origlen - left - s->stream.avail_in);
    s->last_status = err;
    if (err == Z_OK) {
        tq_xs_out_finish(output, total);
        SvSETMAGIC(output);
    }
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

// Drives out what zlib still holds. With the default Z_FINISH the stream is ended; another mode,
// such as Z_SYNC_FLUSH, brings the output up to date and lets compression go on.
static void XS_Compress__Raw__Zlib__deflateStream_flush(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "s, output, f=Z_FINISH", &items);
    Tarq_xs_hold_args(ax, items);
    ZlibStreamRecord *s = deflate_rec(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::deflateStream::flush");
    const int f = items == 3 ? (int)tq_xs_iv(Tarq_xs_arg(ax, 2)) : Z_FINISH;
    // A flush brings no input of its own, so deflate works on its internal data alone.
    s->stream.avail_in = 0;
    SV *output = deRef_l(Tarq_xs_arg(ax, 1), "flush");
    tq_xs_bytes(output, "Wide character in Compress::Raw::Zlib::Deflate::flush input parameter");
    if (!(s->flags & FLAG_APPEND))
        SvCUR_set(output, 0);
    tq_xs_out c;
    tq_xs_out_start(&c, output, &s->stream, s->bufsize);
    write_pending(s, &c, output);
    int err;
    for (;;) {
        if (s->stream.avail_out == 0)
            tq_xs_out_grow(&c, output, &s->stream);
        err = ::deflate(&s->stream, f);
        // Spare room after a call means zlib had nothing more to write. If the output was filled
        // exactly to its end there may be more, so the buffer grows and deflate is called again
        // with the same mode.
        if (s->stream.avail_out != 0 || err != Z_OK)
            break;
    }
    // Reaching the end is the success of a finishing flush, so the program sees Z_OK and not
    // Z_STREAM_END.
    if (err == Z_STREAM_END)
        err = Z_OK;
    s->last_status = err;
    const STRLEN total = tq_xs_out_length(&c, &s->stream);
    s->compressedBytes += (uint32_t)(total - c.prefix);
    if (err == Z_OK) {
        tq_xs_out_finish(output, total);
        SvSETMAGIC(output);
    }
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

// Makes the stream ready for new data with the same parameters. The flags and sizes already in the
// record are passed back in, so what changes is the counters, the status and the checksums.
static void XS_Compress__Raw__Zlib__deflateStream_deflateReset(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "s", NULL);
    ZlibStreamRecord *s = deflate_rec(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::deflateStream::deflateReset");
    const int err = deflateReset(&s->stream);
    if (err == Z_OK)
        PostInitStream(s, s->flags, s->bufsize, s->windowBits);
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

// Changes level, strategy or buffer size in the middle of a stream. The bits of the flags argument
// here say which of the three values to take (1 level, 2 strategy, 4 bufsize) and have nothing to
// do with the FLAG_ options in the record.
static void XS_Compress__Raw__Zlib__deflateStream__deflateParams(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 5, 5, "s, flags, level, strategy, bufsize", NULL);
    Tarq_xs_hold_args(ax, 5);
    ZlibStreamRecord *s = deflate_rec(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::deflateStream::_deflateParams");
    const int flags = (int)tq_xs_iv(Tarq_xs_arg(ax, 1));
    const int level = (int)tq_xs_iv(Tarq_xs_arg(ax, 2));
    const int strategy = (int)tq_xs_iv(Tarq_xs_arg(ax, 3));
    const uint32_t bufsize = (uint32_t)tq_xs_uv(Tarq_xs_arg(ax, 4));
    if (flags & 1)
        s->level = level;
    if (flags & 2)
        s->strategy = strategy;
    if (flags & 4)
        s->bufsize = bufsize;
    s->stream.avail_in = 0;
    // deflateParams may have to write output for data taken in under the old settings, but this
    // method has no output buffer from the caller. One byte of room inside the record stands in
    // for it.
    s->stream.next_out = &s->pending_byte;
    s->stream.avail_out = 1;
    const int err = deflateParams(&s->stream, s->level, s->strategy);
    // avail_out falls from 1 to 0 exactly when zlib used the byte. It then waits in the record for
    // write_pending.
    s->pending_valid = err == Z_OK && s->stream.avail_out == 0;
    s->stream.next_out = NULL;
    s->stream.avail_out = 0;
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

static void XS_Compress__Raw__Zlib__deflateStream_deflateTune(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 5, 5, "s, good_length, max_lazy, nice_length, max_chain", NULL);
    Tarq_xs_hold_args(ax, 5);
    ZlibStreamRecord *s = deflate_rec(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::deflateStream::deflateTune");
    const int good = (int)tq_xs_iv(Tarq_xs_arg(ax, 1));
    const int lazy = (int)tq_xs_iv(Tarq_xs_arg(ax, 2));
    const int nice = (int)tq_xs_iv(Tarq_xs_arg(ax, 3));
    const int chain = (int)tq_xs_iv(Tarq_xs_arg(ax, 4));
    // Gives back zlib's bare integer, not the value with code and message that most stream methods
    // return.
    Tarq_xs_return_iv(ax, deflateTune(&s->stream, good, lazy, nice, chain));
}

// --- accessors shared by the three classes ------------------------------
//
// One function per field; the alias index tells which class it was
// registered in (0 deflate, 1 inflate, 2 scan) for the object check.

namespace {

// Indexed by the alias given at registration, so the order here must match the numbers 0, 1 and 2
// used for the three method tables in the boot function.
const char *const CLASSES[3] = {DEFLATE_CLASS, INFLATE_CLASS, SCAN_CLASS};

// Builds the full method name from class and field, so one accessor body reports errors under
// whichever class it was called in. The longest accessor name, the scan stream's
// getLastBufferOffset, takes 59 characters and fits.
ZlibStreamRecord *accessor_rec(CV *cv, I32 ax, const char *field)
{
    const int k = CvXSUBANY(cv).any_i32;
    char name[96];
    snprintf(name, sizeof name, "%s::%s", CLASSES[k], field);
    return static_cast<ZlibStreamRecord *>(Tarq_xs_live_object(Tarq_xs_arg(ax, 0), name, "s", CLASSES[k]));
}

} // namespace

// The kind argument is pasted into the name of the return function, iv for signed and uv for
// unsigned values. The expression is evaluated with the record in scope as s, so it must use that
// name.
#define TQ_ZLIB_ACCESSOR(field, kind, expr)                                      \
    static void XS_Compress__Raw__Zlib_get_##field(CV *cv)                       \
    {                                                                            \
        const I32 ax = Tarq_xs_args(cv, 1, 1, "s", NULL);                          \
        ZlibStreamRecord *s = accessor_rec(cv, ax, #field);                      \
        Tarq_xs_return_##kind(ax, (expr));                                         \
    }

// The get_ prefix from the macro gives this function the name ending in get_get_Level, which the
// method tables use. The prefix is also what keeps the crc32 accessor apart from the package
// function crc32.
TQ_ZLIB_ACCESSOR(get_Level, iv, s->level)
TQ_ZLIB_ACCESSOR(get_Strategy, iv, s->strategy)
TQ_ZLIB_ACCESSOR(get_Bufsize, uv, s->bufsize)
TQ_ZLIB_ACCESSOR(crc32, uv, s->crc32)
TQ_ZLIB_ACCESSOR(adler32, uv, s->adler32)
TQ_ZLIB_ACCESSOR(dict_adler, uv, s->dict_adler)
TQ_ZLIB_ACCESSOR(compressedBytes, uv, s->compressedBytes)
TQ_ZLIB_ACCESSOR(uncompressedBytes, uv, s->uncompressedBytes)
TQ_ZLIB_ACCESSOR(inflateCount, uv, s->inflateCount)
TQ_ZLIB_ACCESSOR(total_in, uv, s->stream.total_in)
TQ_ZLIB_ACCESSOR(total_out, uv, s->stream.total_out)
TQ_ZLIB_ACCESSOR(getEndOffset, uv, (uint32_t)s->endOffset)
TQ_ZLIB_ACCESSOR(getLastBufferOffset, uv, (uint32_t)s->lastBufferOffset)
TQ_ZLIB_ACCESSOR(getLastBlockOffset, uv, s->lastBlockBits ? s->lastBlockOffset - 1 : s->lastBlockOffset)

// status: a signed integer for compression streams, unsigned 32 bits for
// decompression streams, a status value for scan streams.
static void XS_Compress__Raw__Zlib_get_status(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "s", NULL);
    ZlibStreamRecord *s = accessor_rec(cv, ax, "status");
    // The three classes return different kinds of value here, so the alias decides about the
    // result as well as about the object check.
    switch (CvXSUBANY(cv).any_i32) {
    case 0:
        Tarq_xs_return_iv(ax, s->last_status);
        break;
    case 1:
        Tarq_xs_return_uv(ax, (uint32_t)s->last_status);
        break;
    default:
        Tarq_xs_result(ax, status_sv(s->last_status));
        break;
    }
}

static void XS_Compress__Raw__Zlib_get_msg(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "s", NULL);
    ZlibStreamRecord *s = accessor_rec(cv, ax, "msg");
    // zlib sets msg when it has a text for an error. Without one the program gets undef rather
    // than an empty string.
    if (!s->stream.msg) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    SV *const targ = Tarq_xs_target();
    Tarq_sv_setpv(targ, s->stream.msg);
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

static void XS_Compress__Raw__Zlib_DispStream(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "s, message=NULL", &items);
    Tarq_xs_hold_args(ax, items);
    ZlibStreamRecord *s = accessor_rec(cv, ax, "DispStream");
    // An absent or undefined message stays NULL, and DispStream then leaves out the message part.
    const char *message = NULL;
    if (items == 2 && SvOK(Tarq_xs_arg(ax, 1))) {
        STRLEN len;
        message = Tarq_sv_2pvbyte(Tarq_xs_arg(ax, 1), &len);
    }
    (void)Tarq_my_fflush_all();
    // The program's own output handles are flushed before and C's stdout after, since the two
    // buffer separately and the dump would otherwise appear out of order.
    DispStream(s, message);
    fflush(stdout);
    Tarq_xs_return_empty(ax);
}

// DESTROY of the three classes: alias index 0 deflate, 1 inflate, 2 scan.
static void XS_Compress__Raw__Zlib_DESTROY(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "s", NULL);
    const int k = CvXSUBANY(cv).any_i32;
    char name[96];
    snprintf(name, sizeof name, "%s::DESTROY", CLASSES[k]);
    // Taking the object hands the record over for release, unlike the lookups in the other
    // methods, which leave it in place.
    auto *s = static_cast<ZlibStreamRecord *>(Tarq_xs_object_take(Tarq_xs_arg(ax, 0), name, "s", CLASSES[k]));
    if (s) {
        // A compression state and a decompression state need different end functions; inflate and
        // scan streams share inflateEnd. It runs before FreeStream because the z_stream is part of
        // the record.
        if (k == 0)
            deflateEnd(&s->stream);
        else
            inflateEnd(&s->stream);
        FreeStream(s);
    }
    Tarq_xs_return_empty(ax);
}

// inflateReset for inflate and scan streams.
static void XS_Compress__Raw__Zlib_inflateReset(CV *cv)
{
    // The alias selects the class to check, 1 for inflate and 2 for scan. The flags, buffer size
    // and windowBits survive, while counters, status and checksums start again.
    const I32 ax = Tarq_xs_args(cv, 1, 1, "s", NULL);
    ZlibStreamRecord *s = accessor_rec(cv, ax, "inflateReset");
    const int err = inflateReset(&s->stream);
    if (err == Z_OK)
        PostInitStream(s, s->flags, s->bufsize, s->windowBits);
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

// --- decompression stream ----------------------------------------------

// _inflateInit (alias 0) and _inflateScanInit (alias 1).
static void XS_Compress__Raw__Zlib__inflateInit(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 4, 4, "flags, windowBits, bufsize, dictionary", NULL);
    Tarq_xs_hold_args(ax, 4);
    // Both aliases set zlib up in the same way. Alias 1 differs in the window it allocates and in
    // the class of the object.
    const int ix = CvXSUBANY(cv).any_i32;
    const int flags = (int)tq_xs_iv(Tarq_xs_arg(ax, 0));
    const int windowBits = (int)tq_xs_iv(Tarq_xs_arg(ax, 1));
    const uint32_t bufsize = (uint32_t)tq_xs_uv(Tarq_xs_arg(ax, 2));
    SV *const dictionary = Tarq_xs_arg(ax, 3);
    ZlibStreamRecord *s = InitStream();
    // Stored here because inflate has no counterpart to deflate_setup, and inflateReset later
    // passes this value to PostInitStream.
    s->windowBits = windowBits;
    int err = inflateInit2_(&s->stream, windowBits, ZLIB_VERSION, (int)sizeof(z_stream));
    if (err == Z_OK && SvOK(dictionary)) {
        STRLEN dlen;
        (void)SvPV(dictionary, dlen);
        if (dlen) {
            // Raw data has no header that could ask for a dictionary, so it must be set now. With
            // a wrapper, zlib accepts it after inflate has returned Z_NEED_DICT, so a copy is kept
            // until then.
            if (windowBits < 0) {
                const char *p = Tarq_sv_2pvbyte(dictionary, &dlen);
                err = inflateSetDictionary(&s->stream, (const Bytef *)p, (uInt)dlen);
            } else {
                // The copy belongs to the record, so the program may change or drop its own
                // dictionary. FreeStream releases it.
                s->dictionary = Tarq_newSVsv(dictionary);
            }
        }
    }
    if (err != Z_OK) {
        inflateEnd(&s->stream);
        FreeStream(s);
        s = NULL;
    } else {
        PostInitStream(s, flags, bufsize, windowBits);
        // Allocated after everything that can fail. Its content is not cleared, so windowFill and
        // windowWrapped are what tell which bytes are valid.
        if (ix == 1)
            s->window = static_cast<unsigned char *>(Tarq_safesysmalloc(WINDOW_SIZE));
    }
    return_stream(ax, s, ix == 1 ? SCAN_CLASS : INFLATE_CLASS, err);
}

// Decompresses as much as the input allows. After the loop the length, counters, checksums and
// consumed input are settled in one place for the statuses that may come with usable output, data
// errors among them. For other statuses, such as a dictionary request that cannot be met, the
// output is not finished.
static void XS_Compress__Raw__Zlib__inflateStream_inflate(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 3, 4, "s, buf, output, eof=FALSE", &items);
    Tarq_xs_hold_args(ax, items);
    ZlibStreamRecord *s = static_cast<ZlibStreamRecord *>(
        Tarq_xs_live_object(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::inflateStream::inflate", "s", INFLATE_CLASS));
    SV *const outarg = Tarq_xs_arg(ax, 2);
    SV *buf = deRef(Tarq_xs_arg(ax, 1), "inflate");
    // Refused before anything is read, because consuming the input later means changing this
    // buffer.
    if ((s->flags & FLAG_CONSUME) && SvREADONLY(buf))
        Tarq_croak("Compress::Raw::Zlib::Inflate::inflate input parameter cannot be read-only when ConsumeInput is specified");
    tq_xs_bytes(buf, "Wide character in Compress::Raw::Zlib::Inflate::inflate input parameter");
    STRLEN origlen;
    char *in = Tarq_sv_pvbyten_force(buf, &origlen);
    SV *output = deRef_l(outarg, "inflate");
    const bool out_utf8 =
        tq_xs_bytes(output, "Wide character in Compress::Raw::Zlib::Inflate::inflate output parameter");
    if (!(s->flags & FLAG_APPEND))
        SvCUR_set(output, 0);
    // With FLAG_LIMIT the loop makes a single pass, so the room must be there beforehand: what is
    // already in the output, bufsize more bytes and one for the terminator. An output of 10 bytes
    // with a bufsize of 4096 needs 4107.
    if ((s->flags & FLAG_LIMIT) && SvLEN(output) < SvCUR(output) + 1 + s->bufsize)
        (void)SvGROW(output, s->bufsize + SvCUR(output) + 1);
    // zlib counts its input in 32 bits: a longer buffer is fed in slices
    STRLEN left = origlen;
    const uInt slice0 = left > (STRLEN)UINT32_MAX / 2 ? UINT32_MAX / 2 : (uInt)left;
    s->stream.next_in = (Bytef *)in;
    s->stream.avail_in = slice0;
    left -= slice0;
    tq_xs_out c;
    tq_xs_out_start(&c, output, &s->stream, s->bufsize);
    s->inflateCount = 0;
    int err = Z_OK;
    for (;;) {
        // The slices lie one behind the other and zlib has moved next_in to the end of the last
        // one, so refilling the count is enough.
        if (s->stream.avail_in == 0 && left) {
            const uInt slice = left > (STRLEN)UINT32_MAX / 2 ? UINT32_MAX / 2 : (uInt)left;
            s->stream.avail_in = slice;
            left -= slice;
        }
        if (s->stream.avail_out == 0)
            tq_xs_out_grow(&c, output, &s->stream);
        err = ::inflate(&s->stream, Z_SYNC_FLUSH);
        // Setting the dictionary reads no input, so inflate must be called again to go on. If zlib
        // finds that its checksum does not match the one asked for, the error code falls through
        // to the tests below.
        if (err == Z_NEED_DICT && s->dictionary) {
            s->dict_adler = (uint32_t)s->stream.adler;
            STRLEN dlen;
            const char *d = Tarq_sv_2pvbyte(s->dictionary, &dlen);
            err = inflateSetDictionary(&s->stream, (const Bytef *)d, (uInt)dlen);
            if (err == Z_OK)
                continue;
        }
        // Comes before the translation of Z_BUF_ERROR, so in this mode the program sees that code
        // as it is. The dictionary step above does not count as the single pass.
        if (s->flags & FLAG_LIMIT)
            break;
        if (err == Z_STREAM_END || err == Z_DATA_ERROR || err == Z_STREAM_ERROR || err == Z_MEM_ERROR)
            break;
        if (err == Z_BUF_ERROR) {
            // After the input runs out, one more call with free output makes no progress and
            // returns Z_BUF_ERROR. That is the normal end of a partial stream, so it becomes Z_OK
            // and the next call can bring more data.
            if (s->stream.avail_out != 0 && s->stream.avail_in == 0 && !left)
                err = Z_OK;
            break;
        }
        if (err != Z_OK)
            break;
    }
    s->last_status = err;
    if (err == Z_OK || err == Z_STREAM_END || err == Z_BUF_ERROR || err == Z_DATA_ERROR) {
        const STRLEN total = tq_xs_out_length(&c, &s->stream);
        s->inflateCount = (uint32_t)(total - c.prefix);
        s->uncompressedBytes += s->inflateCount;
        // What zlib left in the current slice plus the slices never handed over. This one number
        // gives both the bytes read and the part of the input that stays.
        const STRLEN in_left = s->stream.avail_in + left;
        s->compressedBytes += (uint32_t)(origlen - in_left);
        tq_xs_out_finish(output, total);
        if (out_utf8)
            Tarq_sv_utf8_upgrade(output);
        SvSETMAGIC(output);
        if (s->flags & (FLAG_CRC32 | FLAG_ADLER32)) {
            STRLEN olen;
            const char *o = Tarq_sv_2pvbyte(output, &olen);
            // Skips what the output held before the call, so appended data is not summed twice.
            // With a prefix of 10 and a length of 25, the last 15 bytes are added.
            const Bytef *from = (const Bytef *)o + c.prefix;
            const STRLEN n = olen > c.prefix ? olen - c.prefix : 0;
            if (s->flags & FLAG_CRC32)
                s->crc32 = (uint32_t)crc32_z(s->crc32, from, n);
            if (s->flags & FLAG_ADLER32)
                s->adler32 = (uint32_t)adler32_z(s->adler32, from, n);
        }
        // A limited call can stop with input left, so it reports back through the buffer just as
        // FLAG_CONSUME does. Without that the program could not tell where to go on.
        if (s->flags & (FLAG_CONSUME | FLAG_LIMIT)) {
            tq_xs_consume(buf, &s->stream, in_left);
        }
    }
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

// Looks for the next full flush point so that decompression can go on after damaged data. Z_OK
// means one was found; otherwise zlib answers with an error and the search can continue with
// further input.
static void XS_Compress__Raw__Zlib__inflateStream_inflateSync(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "s, buf", NULL);
    Tarq_xs_hold_args(ax, 2);
    ZlibStreamRecord *s = static_cast<ZlibStreamRecord *>(
        Tarq_xs_live_object(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::inflateStream::inflateSync", "s", INFLATE_CLASS));
    SV *buf = deRef(Tarq_xs_arg(ax, 1), "inflateSync");
    tq_xs_bytes(buf, "Wide character in Compress::Raw::Zlib::Inflate::inflateSync");
    STRLEN len;
    char *in = Tarq_sv_pvbyten_force(buf, &len);
    s->stream.next_in = (Bytef *)in;
    s->stream.avail_in = (uInt)(len > UINT32_MAX ? UINT32_MAX : len);
    // The search writes no output, so no buffer is offered.
    s->stream.next_out = NULL;
    s->stream.avail_out = 0;
    const int err = inflateSync(&s->stream);
    s->last_status = err;
    tq_xs_consume(buf, &s->stream, s->stream.avail_in);
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

static void XS_Compress__Raw__Zlib__inflateStream_set_Append(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "s, mode", NULL);
    Tarq_xs_hold_args(ax, 2);
    ZlibStreamRecord *s = static_cast<ZlibStreamRecord *>(
        Tarq_xs_live_object(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::inflateStream::set_Append", "s", INFLATE_CLASS));
    const bool mode = SvTRUE(Tarq_xs_arg(ax, 1));
    // The old setting is read before it is changed, because it is the return value. The new one
    // takes effect with the next inflate call.
    const bool was = (s->flags & FLAG_APPEND) != 0;
    if (mode)
        s->flags |= FLAG_APPEND;
    else
        s->flags &= ~FLAG_APPEND;
    Tarq_xs_result(ax, was ? &TQ_sv_yes : &TQ_sv_no);
}

// --- scan stream -----------------------------------------------------

namespace {

// Euclid's algorithm, used by rotate to count its cycles. For 32768 and 12 the remainders are 8, 4
// and 0, so the result is 4. A zero second argument gives back the first.
unsigned gcd(unsigned a, unsigned b)
{
    while (b) {
        const unsigned t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Rotates the length bytes at p left by shift, in place.
void rotate(unsigned char *p, unsigned length, unsigned shift)
{
    if (length < 2)
        return;
    shift %= length;
    if (shift == 0)
        return;
    // The shift has been reduced below length by now. Rotating left by length - 1 is the same as
    // rotating right by one, which the second special case uses.
    if (shift == 1) {
        const unsigned char first = p[0];
        memmove(p, p + 1, length - 1);
        p[length - 1] = first;
        return;
    }
    if (shift == length - 1) {
        const unsigned char last = p[length - 1];
        memmove(p + 1, p, length - 1);
        p[0] = last;
        return;
    }
    // each cycle carries every byte shift places to the left
    for (unsigned start = gcd(length, shift); start-- > 0;) {
        const unsigned char tmp = p[start];
        unsigned to = start;
        for (;;) {
            // Both terms are below length, so subtracting length once is enough to wrap the index.
            unsigned from = to + shift;
            if (from >= length)
                from -= length;
            // Back at the start, whose byte has already been overwritten. The saved copy goes into
            // the last gap after the loop.
            if (from == start)
                break;
            p[to] = p[from];
            to = from;
        }
        p[to] = tmp;
    }
}

// The object's parameter name is passed in because _createDeflateStream calls it inf_s where the
// others say s.
ZlibStreamRecord *scan_rec(SV *sv, const char *method, const char *param)
{
    return static_cast<ZlibStreamRecord *>(Tarq_xs_live_object(sv, method, param, SCAN_CLASS));
}

} // namespace

// Decompresses into the circular window to find where the last block starts and where the data
// ends, without returning the data. A stream can be scanned in several calls, as all positions and
// the window live in the record. After Z_STREAM_END the record is ready for _createDeflateStream.
static void XS_Compress__Raw__Zlib__inflateScanStream_scan(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 4, "s, buf, out=NULL, eof=FALSE", &items);
    Tarq_xs_hold_args(ax, items);
    ZlibStreamRecord *s = scan_rec(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::inflateScanStream::scan", "s");
    SV *buf = deRef(Tarq_xs_arg(ax, 1), "inflateScan");
    tq_xs_bytes(buf, "Wide character in Compress::Raw::Zlib::InflateScan::scan input parameter");
    STRLEN start_len;
    char *in = Tarq_sv_pvbyten_force(buf, &start_len);
    s->stream.next_in = (Bytef *)in;
    s->stream.avail_in = (uInt)(start_len > UINT32_MAX ? UINT32_MAX : start_len);
    // Kept because avail_in falls during the loop; the difference at the end is what this call
    // read.
    const STRLEN fed = s->stream.avail_in;
    s->inflateCount = 0;
    int err = Z_OK;
    for (;;) {
        // Running out of input is no error for a partial stream. The status is set to Z_OK, and
        // the next call goes on where this one stopped.
        if (s->stream.avail_in == 0) {
            err = Z_OK;
            break;
        }
        const uInt before_in = s->stream.avail_in;
        // The output goes to the free part between windowFill and the end of the window, so one
        // call never wraps inside itself. The loop goes back to index 0 after the window has been
        // filled.
        s->stream.next_out = s->window + s->windowFill;
        s->stream.avail_out = WINDOW_SIZE - s->windowFill;
        err = ::inflate(&s->stream, FLUSH_BLOCK);
        if (start_len > 1)
            s->lastInputByte = s->stream.next_in[-1];
        if (err == Z_STREAM_ERROR || err == Z_MEM_ERROR || err == Z_DATA_ERROR)
            break;
        // Must be computed before windowFill moves. With windowFill 30000 there are 2768 bytes of
        // room; if 768 remain, 2000 were produced and windowFill becomes 32000.
        const uInt produced = WINDOW_SIZE - s->windowFill - s->stream.avail_out;
        if (s->flags & FLAG_CRC32)
            s->crc32 = (uint32_t)::crc32(s->crc32, s->window + s->windowFill, produced);
        if (s->flags & FLAG_ADLER32)
            s->adler32 = (uint32_t)::adler32(s->adler32, s->window + s->windowFill, produced);
        s->inflateCount += produced;
        s->uncompressedBytes = s->inflateCount;
        if (s->stream.avail_out)
            s->windowFill = WINDOW_SIZE - s->stream.avail_out;
        else {
            // No room left means the end was reached exactly. Writing continues at 0 over the
            // oldest data, and the flag records that the bytes behind windowFill are valid too.
            s->windowWrapped = 1;
            s->windowFill = 0;
        }
        // zlib sets 128 in data_type when it stopped at a block boundary, adds 64 in the last
        // block, and gives the number of unused bits of the last byte in the low bits. Stops for
        // lack of input or room lack the 128 and must not move the recorded positions.
        if (s->stream.data_type & 128) {
            if (s->stream.data_type & 64)
                s->endBits = s->stream.data_type & 0x1f;
            else {
                // Overwritten at each boundary before the final block, so the values left at the
                // end describe the start of the last block. The boundary after a header counts as
                // well, which covers a stream of a single block.
                s->lastBlockBits = s->stream.data_type & 0x1f;
                s->lastBlockOffset = (uint32_t)s->stream.total_in;
            }
        }
        if (err == Z_STREAM_END)
            break;
        // a request for a dictionary, or a call that neither read nor
        // wrote anything, cannot make progress: stop with its status
        if (err == Z_NEED_DICT || (err != Z_OK && err != Z_BUF_ERROR) ||
            (produced == 0 && s->stream.avail_in == before_in))
            break;
    }
    s->last_status = err;
    s->lastBufferOffset = (int64_t)s->stream.total_in;
    s->compressedBytes += (uint32_t)(fed - s->stream.avail_in);
    if (err == Z_STREAM_END) {
        // If the final block ends inside a byte, that byte has been counted as read but still has
        // free bits. With total_in 100 and 3 unused bits the offset is 99, where a continuation
        // has to write.
        s->endOffset = (int64_t)s->stream.total_in - (s->endBits ? 1 : 0);
        // A dictionary must run from the oldest byte to the newest. In a wrapped window the oldest
        // lies at windowFill: with 1000 there, bytes 1000 to 32767 move to the front and the
        // newest 1000 to the end. An unwrapped window is in order already.
        if (s->windowWrapped) {
            rotate(s->window, WINDOW_SIZE, s->windowFill);
            s->windowFill = WINDOW_SIZE;
        }
        tq_xs_consume(buf, &s->stream, s->stream.avail_in);
    }
    forget_buffers(&s->stream);
    Tarq_xs_result(ax, status_sv(err));
}

// Clears the mark of the last block in the caller's copy of the byte at getLastBlockOffset, so
// that more blocks may follow it. It flips the bit, so calling it twice on the same byte brings
// the mark back.
static void XS_Compress__Raw__Zlib__inflateScanStream_resetLastBlockByte(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "s, byte", NULL);
    Tarq_xs_hold_args(ax, 2);
    ZlibStreamRecord *s =
        scan_rec(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::inflateScanStream::resetLastBlockByte", "s");
    SV *const byte = Tarq_xs_arg(ax, 1);
    if (SvOK(byte)) {
        STRLEN len;
        char *p = Tarq_sv_pvbyten_force(byte, &len);
        // A deflate block begins with its final-block bit. With 3 unused bits the block starts at
        // bit 5 and the mask is 0x20; with 0 unused bits the modulo turns 8 into 0 and the mask is
        // 1.
        if (len)
            *p ^= (char)(1 << ((8 - s->lastBlockBits) % 8));
        SvSETMAGIC(byte);
    }
    Tarq_xs_return_empty(ax);
}

// Makes a compressor that carries on where a scan stopped. It should follow a scan that reached
// Z_STREAM_END, since the window is put in order and the end bits are known then. The scan stream
// keeps its window and state.
static void XS_Compress__Raw__Zlib__inflateScanStream__createDeflateStream(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 8, 8, "inf_s, flags, level, method, windowBits, memLevel, strategy, bufsize", NULL);
    Tarq_xs_hold_args(ax, 8);
    ZlibStreamRecord *inf =
        scan_rec(Tarq_xs_arg(ax, 0), "Compress::Raw::Zlib::inflateScanStream::_createDeflateStream", "inf_s");
    const int flags = (int)tq_xs_iv(Tarq_xs_arg(ax, 1));
    const int level = (int)tq_xs_iv(Tarq_xs_arg(ax, 2));
    const int method = (int)tq_xs_iv(Tarq_xs_arg(ax, 3));
    const int windowBits = (int)tq_xs_iv(Tarq_xs_arg(ax, 4));
    const int memLevel = (int)tq_xs_iv(Tarq_xs_arg(ax, 5));
    const int strategy = (int)tq_xs_iv(Tarq_xs_arg(ax, 6));
    const uint32_t bufsize = (uint32_t)tq_xs_uv(Tarq_xs_arg(ax, 7));
    ZlibStreamRecord *s = InitStream();
    int err = deflate_setup(s, level, method, windowBits, memLevel, strategy);
    if (err == Z_OK) {
        // Gives the new compressor the recent history, so its first matches can refer back into
        // the existing data. The decompressor will have the same bytes at hand at that point.
        err = deflateSetDictionary(&s->stream, inf->window, inf->windowFill);
        s->dict_adler = (uint32_t)s->stream.adler;
    }
    if (err != Z_OK) {
        deflateEnd(&s->stream);
        FreeStream(s);
        s = NULL;
    } else {
        PostInitStream(s, flags, bufsize, windowBits);
        // These come after PostInitStream, which would set the checksums back to their starting
        // values.
        s->crc32 = inf->crc32;
        s->adler32 = inf->adler32;
        // zlib's own checksum and input count are continued as well, with the uncompressed size of
        // the old stream as the input so far. deflateSetDictionary may have changed adler, so this
        // has to come after it.
        s->stream.adler = inf->stream.adler;
        s->stream.total_in = inf->stream.total_out;
        // The new data starts in the middle of the last byte, so the bits already used there are
        // put in first. With 3 unused bits the low 5 bits of lastInputByte are primed, and the
        // first byte written replaces the old one at the end offset.
        if (inf->endBits)
            (void)deflatePrime(&s->stream, 8 - inf->endBits, inf->lastInputByte);
    }
    return_stream(ax, s, DEFLATE_CLASS, err);
}

// --- boot ------------------------------------------------------------

namespace {

// The alias defaults to 0, which suits functions that do not look at it.
void reg(const char *name, XSUB f, I32 alias = 0)
{
    (void)tq_xs_register(name, f, "Zlib", alias);
}

} // namespace

TQ_API void boot_Compress__Raw__Zlib(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("2.024", 5);
    reg("Compress::Raw::Zlib::constant", XS_Compress__Raw__Zlib_constant);
    reg("Compress::Raw::Zlib::zlib_version", XS_Compress__Raw__Zlib_zlib_version);
    reg("Compress::Raw::Zlib::ZLIB_VERNUM", XS_Compress__Raw__Zlib_ZLIB_VERNUM);
    // One C function is registered under two names here, and again for the combine and init pairs.
    // The alias is what tells the calls apart, so it must agree with the tests inside the
    // function.
    reg("Compress::Raw::Zlib::adler32", XS_Compress__Raw__Zlib_crc32, 1);
    reg("Compress::Raw::Zlib::crc32", XS_Compress__Raw__Zlib_crc32, 0);
    reg("Compress::Raw::Zlib::crc32_combine", XS_Compress__Raw__Zlib_crc32_combine, 0);
    reg("Compress::Raw::Zlib::adler32_combine", XS_Compress__Raw__Zlib_crc32_combine, 1);
    reg("Compress::Raw::Zlib::_deflateInit", XS_Compress__Raw__Zlib__deflateInit);
    reg("Compress::Raw::Zlib::_inflateScanInit", XS_Compress__Raw__Zlib__inflateInit, 1);
    reg("Compress::Raw::Zlib::_inflateInit", XS_Compress__Raw__Zlib__inflateInit, 0);

    // the accessors and dumps take the class index as their alias
    static const struct {
        const char *name;
        XSUB f;
    } deflate_methods[] = {
        {"DispStream", XS_Compress__Raw__Zlib_DispStream},
        {"deflateReset", XS_Compress__Raw__Zlib__deflateStream_deflateReset},
        {"deflate", XS_Compress__Raw__Zlib__deflateStream_deflate},
        {"DESTROY", XS_Compress__Raw__Zlib_DESTROY},
        {"flush", XS_Compress__Raw__Zlib__deflateStream_flush},
        {"_deflateParams", XS_Compress__Raw__Zlib__deflateStream__deflateParams},
        {"get_Level", XS_Compress__Raw__Zlib_get_get_Level},
        {"get_Strategy", XS_Compress__Raw__Zlib_get_get_Strategy},
        {"get_Bufsize", XS_Compress__Raw__Zlib_get_get_Bufsize},
        {"status", XS_Compress__Raw__Zlib_get_status},
        {"crc32", XS_Compress__Raw__Zlib_get_crc32},
        {"dict_adler", XS_Compress__Raw__Zlib_get_dict_adler},
        {"adler32", XS_Compress__Raw__Zlib_get_adler32},
        {"compressedBytes", XS_Compress__Raw__Zlib_get_compressedBytes},
        {"uncompressedBytes", XS_Compress__Raw__Zlib_get_uncompressedBytes},
        {"total_in", XS_Compress__Raw__Zlib_get_total_in},
        {"total_out", XS_Compress__Raw__Zlib_get_total_out},
        {"msg", XS_Compress__Raw__Zlib_get_msg},
        {"deflateTune", XS_Compress__Raw__Zlib__deflateStream_deflateTune},
    },
      inflate_methods[] = {
          {"DispStream", XS_Compress__Raw__Zlib_DispStream},
          {"inflateReset", XS_Compress__Raw__Zlib_inflateReset},
          {"inflate", XS_Compress__Raw__Zlib__inflateStream_inflate},
          {"inflateCount", XS_Compress__Raw__Zlib_get_inflateCount},
          {"compressedBytes", XS_Compress__Raw__Zlib_get_compressedBytes},
          {"uncompressedBytes", XS_Compress__Raw__Zlib_get_uncompressedBytes},
          {"inflateSync", XS_Compress__Raw__Zlib__inflateStream_inflateSync},
          {"DESTROY", XS_Compress__Raw__Zlib_DESTROY},
          {"status", XS_Compress__Raw__Zlib_get_status},
          {"crc32", XS_Compress__Raw__Zlib_get_crc32},
          {"dict_adler", XS_Compress__Raw__Zlib_get_dict_adler},
          {"total_in", XS_Compress__Raw__Zlib_get_total_in},
          {"adler32", XS_Compress__Raw__Zlib_get_adler32},
          {"total_out", XS_Compress__Raw__Zlib_get_total_out},
          {"msg", XS_Compress__Raw__Zlib_get_msg},
          {"get_Bufsize", XS_Compress__Raw__Zlib_get_get_Bufsize},
          {"set_Append", XS_Compress__Raw__Zlib__inflateStream_set_Append},
      },
      scan_methods[] = {
          {"DESTROY", XS_Compress__Raw__Zlib_DESTROY},
          {"DispStream", XS_Compress__Raw__Zlib_DispStream},
          {"inflateReset", XS_Compress__Raw__Zlib_inflateReset},
          {"scan", XS_Compress__Raw__Zlib__inflateScanStream_scan},
          {"getEndOffset", XS_Compress__Raw__Zlib_get_getEndOffset},
          {"inflateCount", XS_Compress__Raw__Zlib_get_inflateCount},
          {"compressedBytes", XS_Compress__Raw__Zlib_get_compressedBytes},
          {"uncompressedBytes", XS_Compress__Raw__Zlib_get_uncompressedBytes},
          {"getLastBlockOffset", XS_Compress__Raw__Zlib_get_getLastBlockOffset},
          {"getLastBufferOffset", XS_Compress__Raw__Zlib_get_getLastBufferOffset},
          {"resetLastBlockByte", XS_Compress__Raw__Zlib__inflateScanStream_resetLastBlockByte},
          {"_createDeflateStream", XS_Compress__Raw__Zlib__inflateScanStream__createDeflateStream},
          {"status", XS_Compress__Raw__Zlib_get_status},
          {"crc32", XS_Compress__Raw__Zlib_get_crc32},
          {"adler32", XS_Compress__Raw__Zlib_get_adler32},
      };
    char name[128];
    // The number passed as alias in each of these loops must be the position of the class in
    // CLASSES. A wrong one would make the shared methods check for another class and DESTROY pick
    // the wrong end function.
    for (const auto &m : deflate_methods) {
        snprintf(name, sizeof name, "%s::%s", DEFLATE_CLASS, m.name);
        reg(name, m.f, 0);
    }
    for (const auto &m : inflate_methods) {
        snprintf(name, sizeof name, "%s::%s", INFLATE_CLASS, m.name);
        reg(name, m.f, 1);
    }
    for (const auto &m : scan_methods) {
        snprintf(name, sizeof name, "%s::%s", SCAN_CLASS, m.name);
        reg(name, m.f, 2);
    }

    // Compares the major version of the library loaded at run time, so a mismatch stops the load
    // here rather than in a later stream call.
    if (zlibVersion()[0] != '1')
        Tarq_croak("Compress::Raw::Zlib needs zlib version 1.x\n");
    // Creates the package variable if it does not exist yet. The value 3 is the gzip header's
    // operating system code for Unix.
    SV *os_code = Tarq_get_sv("Compress::Raw::Zlib::gzip_os_code", GV_ADDMULTI);
    Tarq_sv_setiv(os_code, 3);
    Tarq_xs_boot_end(ax);
}
