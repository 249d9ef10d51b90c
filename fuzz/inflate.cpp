/* The decoders behind checksums: the zlib and bzip2 targets feed whole
 * streams, whose checksums stop almost every mutation before the modules'
 * own loops see any output.  Here the input's first byte chooses the
 * format and the ways of reading, the rest is the compressed data:
 *
 *   - deflate (bit 0 clear): the rest is a raw deflate body.  zlib's own
 *     inflate decodes it first; the body as far as it went is then wrapped
 *     as a zlib stream and as a gzip member (header fields by bits 1-4,
 *     two members by bit 5, bytes after the data by bit 6) with the
 *     checksums of what it gave;
 *   - bzip2 (bit 0 set): the rest is a bzip2 stream.  The bzip2 library
 *     decodes it; when only the checksums were wrong, they are recomputed
 *     from the block it gave (a stream of one block) and written back.
 *
 * The language then reads every form through the modules (the raw
 * inflate and bunzip2 streams whole, in small steps and in pieces, the
 * one-call helpers, the gzip reader and its handle, gzopen), and what
 * each gives of a stream the library read to its end must be what the
 * library gave: one that does not aborts, so the fuzzer keeps it like a
 * crash.  Streams that expand past 256 KiB are skipped. */
#include "harness.h"

#include <bzlib.h>
#include <string.h>
#include <zlib.h>

#include <string>

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use strict;
use Compress::Raw::Zlib;
use Compress::Raw::Bzip2;
use Compress::Zlib ();
use IO::Uncompress::Gunzip ();
sub FUZZ::broken { print STDERR "inflate: $_[0]\n"; kill 'ABRT', $$ }
sub FUZZ::check {
    my ($complete, $what, $ok, $got, $want) = @_;
    return unless $complete;
    FUZZ::broken("$what: no end") unless $ok;
    FUZZ::broken("$what: " . length($got) . " bytes, not " . length($want)) unless $got eq $want;
}
# The raw stream through Compress::Raw::Zlib: whole, output in steps of
# the buffer size, input in pieces.
sub FUZZ::zlib_ways {
    my ($complete, $what, $bits, $data, $want, $bufsize, $piece) = @_;
    my ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => $bits, -Bufsize => $bufsize);
    my $in = $data;
    my $out;
    my $st = $i->inflate($in, $out);
    FUZZ::check($complete, "$what whole", $st == Z_STREAM_END, $out, $want);
    ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => $bits, -LimitOutput => 1, -AppendOutput => 1,
                                             -Bufsize => $bufsize);
    $in = $data;
    $out = '';
    for (1 .. 300000) {
        $st = $i->inflate($in, $out);
        last if $st != Z_OK && $st != Z_BUF_ERROR || !length $in;
    }
    FUZZ::check($complete, "$what in steps", $st == Z_STREAM_END, $out, $want);
    ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => $bits, -AppendOutput => 1, -Bufsize => $bufsize);
    $out = '';
    $st = Z_OK;
    for (my $at = 0; $at < length $data && $st == Z_OK; $at += $piece) {
        my $p = substr($data, $at, $piece);
        $st = $i->inflate($p, $out);
    }
    FUZZ::check($complete, "$what in pieces", $st == Z_STREAM_END, $out, $want);
}
sub FUZZ::deflate {
    my ($opts, $complete, $want, $raw, $zlib, $gzip) = @_;
    my $members = $opts & 0x20 ? 2 : 1;
    my $bufsize = 1 + (($opts >> 1) & 7) * 37;
    my $piece = 1 + (($opts >> 4) & 15) * 5;
    FUZZ::zlib_ways($complete, 'raw', -MAX_WBITS, $raw, $want, $bufsize, $piece);
    FUZZ::zlib_ways($complete, 'zlib', MAX_WBITS, $zlib, $want, $bufsize, $piece);
    FUZZ::zlib_ways($complete, 'gzip', 16 + MAX_WBITS, $gzip, $want, $bufsize, $piece);
    FUZZ::zlib_ways($complete, 'gzip or zlib', 32 + MAX_WBITS, $gzip, $want, $bufsize, $piece);
    my $u = Compress::Zlib::uncompress($zlib);
    FUZZ::check($complete, 'uncompress', defined $u, $u, $want);
    $u = Compress::Zlib::memGunzip($gzip);
    FUZZ::check($complete, 'memGunzip', defined $u, $u, $want);
    my $all = $want x $members;
    my $out;
    my $ok = IO::Uncompress::Gunzip::gunzip(\$gzip => \$out, MultiStream => 1);
    FUZZ::check($complete, 'gunzip', $ok, $out, $all);
    my $z = IO::Uncompress::Gunzip->new(\$gzip, MultiStream => 1);
    $out = '';
    if ($z) {
        local $/ = \$piece;
        while (defined(my $l = <$z>)) { $out .= $l }
        $ok = !defined $z->error;
        FUZZ::check($complete, 'the gunzip handle', $ok, $out, $all);
    }
    open my $fh, '<', \$gzip or return;
    my $f = Compress::Zlib::gzopen($fh, 'rb') or return;
    $out = '';
    my ($buf, $n);
    $out .= $buf while ($n = $f->gzread($buf, $piece)) > 0;
    FUZZ::check($complete, 'gzread', $n == 0 && $f->gzerror == Z_STREAM_END, $out, $all);
    $f->gzclose;
}
sub FUZZ::bzip2 {
    my ($opts, $complete, $want, $data) = @_;
    my $piece = 1 + (($opts >> 4) & 15) * 7;
    for my $small (0, 1) {
        my ($b) = Compress::Raw::Bunzip2->new(1, 1, $small, 0, 0);
        my $in = $data;
        my $out = '';
        my $st = $b->bzinflate($in, $out);
        FUZZ::check($complete, "bunzip2 whole (small $small)", $st == BZ_STREAM_END, $out, $want);
    }
    my ($b) = Compress::Raw::Bunzip2->new(1, 1, $opts & 2 ? 1 : 0, 0, 1);
    my $in = $data;
    my $out = '';
    my $st;
    for (1 .. 300000) {
        $st = $b->bzinflate($in, $out);
        last if $st != BZ_OK || !length $in;
    }
    FUZZ::check($complete, 'bunzip2 in steps', $st == BZ_STREAM_END, $out, $want);
    ($b) = Compress::Raw::Bunzip2->new(1, 1, 0, 0, 0);
    $out = '';
    $st = BZ_OK;
    for (my $at = 0; $at < length $data && $st == BZ_OK; $at += $piece) {
        my $p = substr($data, $at, $piece);
        $st = $b->bzinflate($p, $out);
    }
    FUZZ::check($complete, 'bunzip2 in pieces', $st == BZ_STREAM_END, $out, $want);
}
sub FUZZ::one {
    my ($opts, $complete, $want, @streams) = unpack('C C N/a* (N/a*)*', $_[0]);
    if ($opts & 1) {
        FUZZ::bzip2($opts, $complete, $want, $streams[0]);
    } else {
        FUZZ::deflate($opts, $complete, $want, @streams);
    }
}
)TQ";

static constexpr size_t S_MAX_OUT = 256 * 1024;

static void S_put32be(std::string &s, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        s += (char)((v >> (8 * i)) & 0xFF);
}

static void S_put32le(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s += (char)((v >> (8 * i)) & 0xFF);
}

/* zlib's raw inflate of body: the output (false when it expands too far),
 * whether it reached the end, and how much of body it used. */
static bool S_inflate(const uint8_t *body, size_t len, std::string &out, bool &complete, size_t &used)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    static unsigned char buf[S_MAX_OUT];
    z.next_in = const_cast<Bytef *>(body);
    z.avail_in = (uInt)len;
    z.next_out = buf;
    z.avail_out = sizeof buf;
    const int st = inflate(&z, Z_FINISH);
    const bool fits = !(st == Z_BUF_ERROR && z.avail_out == 0);
    complete = st == Z_STREAM_END;
    used = len - z.avail_in;
    out.assign((const char *)buf, sizeof buf - z.avail_out);
    inflateEnd(&z);
    return fits;
}

/* The bzip2 library's decoding of data: as S_inflate. */
static bool S_bunzip2(const std::string &data, std::string &out, int &status)
{
    bz_stream b;
    memset(&b, 0, sizeof b);
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK)
        return false;
    static char buf[S_MAX_OUT];
    b.next_in = const_cast<char *>(data.data());
    b.avail_in = (unsigned)data.size();
    b.next_out = buf;
    b.avail_out = sizeof buf;
    do
        status = BZ2_bzDecompress(&b);
    while (status == BZ_OK && b.avail_in && b.avail_out);
    const bool fits = !(status == BZ_OK && b.avail_out == 0);
    out.assign(buf, sizeof buf - b.avail_out);
    BZ2_bzDecompressEnd(&b);
    return fits;
}

/* bzip2's CRC: CRC-32 taken from the high bit down. */
static uint32_t S_bzcrc(const std::string &s)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : s) {
        crc ^= (uint32_t)c << 24;
        for (int k = 0; k < 8; k++)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

static unsigned S_bit(const std::string &s, size_t at)
{
    return ((unsigned char)s[at / 8] >> (7 - at % 8)) & 1;
}

static void S_set_bit(std::string &s, size_t at, unsigned v)
{
    const unsigned char mask = (unsigned char)(1u << (7 - at % 8));
    s[at / 8] = (char)(v ? (unsigned char)s[at / 8] | mask : (unsigned char)s[at / 8] & ~mask);
}

/* Writes crc as the checksum of the first block and of the whole stream
 * (the end marker is found by its 48 bits, anywhere after the block's
 * header). */
static void S_patch_bzip2(std::string &s, uint32_t crc)
{
    if (s.size() < 14 || memcmp(s.data() + 4, "\x31\x41\x59\x26\x53\x59", 6) != 0)
        return;
    for (int i = 0; i < 4; i++)
        s[10 + i] = (char)((crc >> (8 * (3 - i))) & 0xFF);
    const uint64_t marker = 0x177245385090ull;
    uint64_t window = 0;
    const size_t bits = s.size() * 8;
    for (size_t at = 14 * 8; at < bits; at++) {
        window = ((window << 1) | S_bit(s, at)) & 0xFFFFFFFFFFFFull;
        if (at >= 14 * 8 + 47 && window == marker && at + 32 < bits) {
            for (int k = 0; k < 32; k++)
                S_set_bit(s, at + 1 + k, (crc >> (31 - k)) & 1);
            return;
        }
    }
}

static void S_gzip_member(std::string &gz, unsigned opts, const uint8_t *body, size_t used, const std::string &out)
{
    const unsigned char flags =
        (unsigned char)((opts & 2 ? 0x08 : 0) | (opts & 4 ? 0x10 : 0) | (opts & 8 ? 0x04 : 0) | (opts & 16 ? 0x02 : 0));
    const size_t start = gz.size();
    gz += std::string("\x1f\x8b\x08", 3);
    gz += (char)flags;
    gz += std::string("\0\0\0\0\0\3", 6);
    if (flags & 0x04)
        gz += std::string("\6\0AB\2\0xy", 8);
    if (flags & 0x08)
        gz += std::string("name.txt\0", 9);
    if (flags & 0x10)
        gz += std::string("a comment\0", 10);
    if (flags & 0x02) {
        const uint32_t h = (uint32_t)crc32(0, (const Bytef *)gz.data() + start, (uInt)(gz.size() - start));
        gz += (char)(h & 0xFF);
        gz += (char)((h >> 8) & 0xFF);
    }
    gz.append((const char *)body, used);
    S_put32le(gz, (uint32_t)crc32(0, (const Bytef *)out.data(), (uInt)out.size()));
    S_put32le(gz, (uint32_t)out.size());
}

static void S_field(std::string &msg, const std::string &s)
{
    S_put32be(msg, (uint32_t)s.size());
    msg += s;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tq_fuzz_start(S_program);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static void *held = tq_fuzz_hold("FUZZ::one");
    if (size < 1 || size > TQ_FUZZ_MAX_INPUT)
        return 0;
    const unsigned opts = data[0];
    const uint8_t *body = data + 1;
    const size_t len = size - 1;
    std::string out, msg;
    msg += (char)opts;
    if (opts & 1) {
        std::string stream((const char *)body, len);
        int status = 0;
        if (!S_bunzip2(stream, out, status))
            return 0;
        if (status == BZ_DATA_ERROR && !out.empty()) {
            S_patch_bzip2(stream, S_bzcrc(out));
            if (!S_bunzip2(stream, out, status))
                return 0;
        }
        msg += (char)(status == BZ_STREAM_END);
        S_field(msg, out);
        S_field(msg, stream);
    } else {
        bool complete = false;
        size_t used = 0;
        if (!S_inflate(body, len, out, complete, used))
            return 0;
        std::string zlib("\x78\x9c", 2);
        zlib.append((const char *)body, used);
        S_put32be(zlib, (uint32_t)adler32(1, (const Bytef *)out.data(), (uInt)out.size()));
        std::string gz;
        S_gzip_member(gz, opts, body, used, out);
        if (opts & 0x20)
            S_gzip_member(gz, opts >> 1, body, used, out);
        if (opts & 0x40)
            gz += std::string("\0\0 trailing", 11);
        msg += (char)complete;
        S_field(msg, out);
        S_field(msg, std::string((const char *)body, len));
        S_field(msg, zlib);
        S_field(msg, gz);
    }
    tq_fuzz_call_held(held, (const uint8_t *)msg.data(), msg.size());
    return 0;
}
