/* The UTF-8 and UTF-16 decoders, and line reading of the layered I/O over
 * a memory buffer.  The decoders run directly over the input (each flag
 * set of the character decoder, validation, counting, the byte
 * conversions, UTF-16 in both byte orders); then the input is read back
 * through an in-memory handle, raw, with :utf8 and with :crlf, in every
 * record-separator mode: slurp, paragraphs, newline, a separator of one
 * to four bytes taken from the input's start, and fixed records (of one
 * byte only over inputs of at most 512 bytes: they cost a read each);
 * through the encoding layer (UTF-8, UTF-16 both ways) and with a layer
 * pushed after the first line.  The decoded characters are also written
 * through each output layer and read back. */
#include "harness.h"

#include "tarq/tarq.h"

#include <stdlib.h>
#include <string.h>

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
sub FUZZ::one {
    my $buf = $_[0];
    my $custom = length $buf ? substr($buf, 1, 1 + ord($buf) % 4) : "\n";
    my $chars = $buf;
    my $ok = utf8::decode($chars);
    my $valid = utf8::valid($chars);
    my $down = $chars;
    utf8::downgrade($down, 1);
    # records of one byte cost a read each: only over short inputs
    my @one = length $buf <= 512 ? \1 : ();
    for my $layer ('<', '<:utf8', '<:crlf', '<:raw:crlf:utf8') {
        for my $rs (undef, '', "\n", "\r\n", $custom, @one, \3, \4096) {
            open my $fh, $layer, \$buf or next;
            local $/ = $rs;
            while (defined(my $line = <$fh>)) {
                chomp $line;
                my $n = length $line;
            }
            close $fh;
        }
        open my $fh, $layer, \$buf or next;
        my @lines = <$fh>;
        seek $fh, 0, 0;
        my $c = getc $fh;
        read $fh, my $part, 7;
        my $at = tell $fh;
        my $eof = eof $fh;
    }
    # the encoding layer, and a layer pushed halfway through
    for my $layer ('<:encoding(UTF-8)', '<:encoding(UTF-16LE)', '<:encoding(UTF-16BE):crlf') {
        for my $rs (undef, "\n", \3) {
            open my $fh, $layer, \$buf or next;
            local $/ = $rs;
            while (defined(my $line = <$fh>)) { chomp $line }
            close $fh;
        }
    }
    for my $push (':utf8', ':crlf', ':encoding(UTF-8)', ':raw') {
        open my $fh, '<', \$buf or next;
        my $first = <$fh>;
        binmode $fh, $push;
        my @rest = <$fh>;
    }
    # characters written through each output layer and read back
    for my $layer (':crlf', ':utf8', ':raw:crlf:utf8', ':encoding(UTF-16BE)') {
        my $out = '';
        open my $fh, ">$layer", \$out or next;
        print $fh $chars, "\n", $down;
        printf $fh '%s|%s', substr($chars, 0, 5), $custom;
        close $fh;
        open $fh, "<$layer", \$out or next;
        my @back = <$fh>;
    }
}
# (the encoding layer loads its module on first use)
{ my $empty = ''; open my $fh, '<:encoding(UTF-8)', \$empty or die "encoding layer: $!" }
)TQ";

namespace {
struct Input {
    const uint8_t *data;
    size_t size;
};
}

/* UTF-16 to UTF-8 in both byte orders (over a copy: the reversed form
 * swaps its input in place); dies of an odd length or a bad surrogate. */
static void S_utf16(void *arg)
{
    const Input *in = (const Input *)arg;
    const size_t even = in->size & ~(size_t)1;
    U8 *const src = (U8 *)Tarq_safesysmalloc(even + 1);
    Tarq_save_freepv((char *)src);
    U8 *const out = (U8 *)Tarq_safesysmalloc(even * 3 / 2 + 1);
    Tarq_save_freepv((char *)out);
    STRLEN newlen;
    memcpy(src, in->data, even);
    (void)Tarq_utf16_to_utf8(src, out, even, &newlen);
    memcpy(src, in->data, even);
    (void)Tarq_utf16_to_utf8_reversed(src, out, even, &newlen);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tq_fuzz_start(S_program);
    return 0;
}

/* The decoders over the input, run in a scope of their own: a malformed
 * character warns (utf8 warnings are on by default), and the warning's
 * temporaries must go with the input, not stay below the next scope's
 * floor for the process's life (70 values an input did). */
static void S_decoders(void *arg)
{
    const Input *in = (const Input *)arg;
    const uint8_t *const data = in->data;
    const size_t size = in->size;
    static const U32 decode_flags[] = {UTF8_QUIET_CHECK, UTF8_ACCEPT_ANY, UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF,
                                       UTF8_ACCEPT_SHORT | UTF8_QUIET_CHECK, 0};
    for (const U32 flags : decode_flags) {
        const U8 *s = data;
        const U8 *const e = data + size;
        while (s < e) {
            STRLEN len = 0;
            (void)Tarq_utf8n_to_uvchr(s, (STRLEN)(e - s), &len, flags);
            if (len == 0 || len == (STRLEN)-1)
                len = 1;
            s += len < (STRLEN)(e - s) ? len : (STRLEN)(e - s);
        }
    }
    const U8 *ep;
    STRLEN chars;
    if (size) {
        (void)Tarq_is_utf8_string_loclen(data, size, &ep, &chars);
        (void)Tarq_utf8_length(data, data + size);
    }
    STRLEN len = size;
    bool is_utf8 = true;
    U8 *const narrow = Tarq_bytes_from_utf8(data, &len, &is_utf8);
    if (narrow != data)
        Tarq_safesysfree(narrow);
    len = size;
    U8 *const wide = Tarq_bytes_to_utf8(data, &len);
    Tarq_safesysfree(wide);
    U8 *const copy = (U8 *)Tarq_safesysmalloc(size + 1);
    memcpy(copy, data, size);
    len = size;
    (void)Tarq_utf8_to_bytes(copy, &len);
    Tarq_safesysfree(copy);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > TQ_FUZZ_MAX_INPUT)
        return 0;
    Input in = {data, size};
    (void)tq_fuzz_catch(S_decoders, &in);
    (void)tq_fuzz_catch(S_utf16, &in);
    tq_fuzz_call("FUZZ::one", data, size);
    return 0;
}
