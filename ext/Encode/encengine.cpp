// The conversion engine: one walk over a table for both directions.  It
// knows nothing of characters beyond the table's `in_left` counts: the
// output of a character is produced at its last input byte, so a stop in
// the middle of a character never counts its bytes as consumed and a
// caller can resume at the consumed length.
//
// The pages are searched by range, which is slow for the long pages of
// the double-byte sets.  So on the first use of a table the engine makes
// an index of it: every page reachable from the start page gets a number
// and a map from each byte to its entry, and the walk goes through that.
// A table whose start page maps the ASCII bytes to themselves has its runs
// of ASCII copied eight bytes at a time.
#include "encode.h"

#include <mutex>
#include <string.h>
#include <unordered_map>
#include <vector>

namespace {

// An entry with its next page resolved to a page number.
struct cell {
    const U8 *out_seq;
    U32 next;
    U8 lo;
    U8 out_len;
    U8 n;     // bytes to the end of the character, the approximate bit cleared
    U8 flags; // UNMAPPED, APPROX
};
constexpr U8 UNMAPPED = 1; // in_left 0, or a byte between two ranges
constexpr U8 APPROX = 2;

struct page_index {
    U32 first;   // its cells in machine::cells
    U8 map[256]; // byte to cell, from first
};

// What one byte on one page does, when that is simple: its output is
// at most four bytes and its page number fits 16 bits.  Anything else
// (SLOW, UNMAPPED, APPROX) takes the careful way through the cells.
struct slot {
    U8 out[4];
    U16 next;
    U8 out_len;
    U8 info; // n in the low four bits, and the flags
};
constexpr U8 SLOW = 0x10;
constexpr U8 SLOT_N = 0x0F;

// Whole characters of two or three bytes from the start page, for the
// walk in blocks: the value of a character is its output (at most three
// bytes, first in the low byte) and its length in bits 24..26, bit 31 set;
// 0 when its bytes take the way through the slots.  A character of three
// bytes is looked up when its bytes have the shape of a UTF-8 one, by the
// sixteen bits of their payload.
constexpr U32 CHAR_OK = 0x80000000u;

// What the walk in blocks does with a first byte on the start page.
enum : U8 { BY_SLOT, BY_ASCII, BY_PAIR, BY_TRIPLE };

struct machine {
    std::vector<page_index> pages; // page 0 is the start page
    std::vector<cell> cells;
    std::vector<slot> slots;       // 256 a page; empty for a table of too many pages
    bool ascii_self;               // the start page maps 0x00..0x7F to themselves
    U8 kind[256];                  // BY_*, for a first byte
    std::vector<U32> rows;         // rows of 256 character values; row 0 is empty
    U32 pair_row[256];             // the row of a first byte, by its second
    U32 triple_row[256];           // the row of the top eight payload bits
};

// The value of the character whose bytes are seq[0 .. len) from the start
// page, or 0.
U32 char_value(const machine *m, const U8 *seq, unsigned len)
{
    const slot *const slots = m->slots.data();
    U32 page = 0, out = 0;
    unsigned outlen = 0;
    for (unsigned i = 0; i < len; i++) {
        const slot &sl = slots[((STRLEN)page << 8) | seq[i]];
        if (sl.info > SLOT_N || (sl.info == 1) != (i == len - 1) || outlen + sl.out_len > 3)
            return 0;
        for (unsigned j = 0; j < sl.out_len; j++)
            out |= (U32)sl.out[j] << (8 * outlen++);
        page = sl.next;
    }
    return page == 0 ? CHAR_OK | (U32)outlen << 24 | out : 0;
}

// Fills row (a new one if *row is 0) at byte b with v.
void set_char(machine *m, U32 *row, unsigned b, U32 v)
{
    if (!v)
        return;
    if (!*row) {
        *row = (U32)(m->rows.size() / 256);
        m->rows.resize(m->rows.size() + 256);
    }
    m->rows[(STRLEN)*row * 256 + b] = v;
}

void index_chars(machine *m)
{
    m->rows.assign(256, 0);
    memset(m->pair_row, 0, sizeof m->pair_row);
    memset(m->triple_row, 0, sizeof m->triple_row);
    for (unsigned b0 = 0; b0 < 256; b0++) {
        m->kind[b0] = BY_SLOT;
        if (b0 < 0x80 && m->ascii_self) {
            m->kind[b0] = BY_ASCII;
            continue;
        }
        U8 seq[3] = {(U8)b0, 0, 0};
        for (unsigned b1 = 0; b1 < 256; b1++) {
            seq[1] = (U8)b1;
            set_char(m, &m->pair_row[b0], b1, char_value(m, seq, 2));
        }
        if (m->pair_row[b0]) {
            m->kind[b0] = BY_PAIR;
            continue;
        }
        if ((b0 & 0xF0) != 0xE0)
            continue;
        for (unsigned b1 = 0x80; b1 < 0xC0; b1++) {
            for (unsigned b2 = 0x80; b2 < 0xC0; b2++) {
                seq[1] = (U8)b1;
                seq[2] = (U8)b2;
                const unsigned key = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
                set_char(m, &m->triple_row[key >> 8], key & 0xFF, char_value(m, seq, 3));
            }
        }
        m->kind[b0] = BY_TRIPLE;
    }
}

// Numbers the pages reachable from start and indexes them.  Walks with an
// explicit stack, as the tables are deep trees.
machine *build_machine(const enc_page_entry *start)
{
    auto *m = new machine;
    std::unordered_map<const enc_page_entry *, U32> number;
    std::vector<const enc_page_entry *> order;
    number.emplace(start, 0);
    order.push_back(start);
    for (size_t i = 0; i < order.size(); i++) {
        for (const enc_page_entry *e = order[i];; e++) {
            if (e->next_page && number.emplace(e->next_page, (U32)order.size()).second)
                order.push_back(e->next_page);
            if (e->hi == 0xFF)
                break;
        }
    }
    m->pages.resize(order.size());
    for (size_t i = 0; i < order.size(); i++) {
        page_index &p = m->pages[i];
        p.first = (U32)m->cells.size();
        unsigned count = 0, byte = 0;
        bool gaps = false;
        for (const enc_page_entry *e = order[i];; e++, count++) {
            const U8 flags = (e->in_left == 0 ? UNMAPPED : 0) | ((e->in_left & 0x80) ? APPROX : 0);
            m->cells.push_back({e->out_seq, e->next_page ? number[e->next_page] : 0, e->lo, e->out_len,
                                (U8)(e->in_left & 0x7F), flags});
            for (; byte <= e->hi; byte++) {
                if (byte < e->lo)
                    gaps = true;
                p.map[byte] = (U8)count;
            }
            if (e->hi == 0xFF)
                break;
        }
        if (gaps) {
            // The bytes below an entry's lo go to a cell of their own.
            m->cells.push_back({nullptr, 0, 0, 0, 0, UNMAPPED});
            const enc_page_entry *e = order[i];
            for (unsigned b = 0; b < 256; b++) {
                while (e->hi < b)
                    e++;
                if (b < e->lo)
                    p.map[b] = (U8)(count + 1);
            }
        }
    }
    if (m->pages.size() <= 0x10000) {
        m->slots.resize(m->pages.size() * 256);
        for (size_t i = 0; i < m->pages.size(); i++) {
            for (unsigned b = 0; b < 256; b++) {
                const cell &c = m->cells[m->pages[i].first + m->pages[i].map[b]];
                slot &sl = m->slots[i * 256 + b];
                if (c.flags || c.n == 0 || c.n > SLOT_N || c.out_len > 4) {
                    sl.info = SLOW;
                    continue;
                }
                if (c.out_len)
                    memcpy(sl.out, c.out_seq + (STRLEN)c.out_len * (b - c.lo), c.out_len);
                sl.next = (U16)c.next;
                sl.out_len = c.out_len;
                sl.info = c.n;
            }
        }
    }
    const cell &a = m->cells[m->pages[0].map[0]];
    bool self = m->pages[0].map[0x7F] == m->pages[0].map[0] && a.lo == 0 && a.out_len == 1 && a.n == 1 &&
                a.flags == 0 && a.next == 0;
    for (unsigned b = 0; self && b < 0x80; b++)
        self = a.out_seq[b] == b;
    m->ascii_self = self;
    if (!m->slots.empty())
        index_chars(m);
    return m;
}

std::mutex machines_lock;
std::unordered_map<const enc_page_entry *, machine *> *machines;

// The index of the table at start, made on its first use (and kept for
// the life of the process, like the tables).
const machine *machine_of(const enc_page_entry *start)
{
    std::lock_guard<std::mutex> hold(machines_lock);
    if (!machines)
        machines = new std::unordered_map<const enc_page_entry *, machine *>;
    auto it = machines->find(start);
    if (it != machines->end())
        return it->second;
    machine *m = build_machine(start);
    machines->emplace(start, m);
    return m;
}

// Whether the 8 bytes at s are all ASCII.
inline bool ascii8(const U8 *s)
{
    U64 w;
    memcpy(&w, s, sizeof w);
    return (w & 0x8080808080808080ULL) == 0;
}

} // namespace

extern "C" int do_encode(const enc_page_entry *start, const U8 *src, STRLEN *slen, U8 *dst, STRLEN dlen,
                         STRLEN *dout, int approx, const U8 *term, STRLEN tlen)
{
    const machine *m = machine_of(start);
    const page_index *const pages = m->pages.data();
    const cell *const cells = m->cells.data();
    const slot *const slots = m->slots.empty() ? nullptr : m->slots.data();
    const U32 *const rows = m->rows.data();
    const bool ascii_runs = m->ascii_self && !term;
    // An entry with one of these flags stops the walk.
    const U8 stop = approx ? UNMAPPED : (UNMAPPED | APPROX);
    const U8 *s = src;
    const U8 *const send = src + *slen;
    const U8 *last = src;
    U8 *d = dst;
    U8 *const dend = dst + dlen;
    U8 *dlast = dst;
    STRLEN measured = 0; // bytes a measuring walk (no destination) would write
    int code = CONV_OK;
    U32 page = 0;
    // Without a terminator to watch for, most of the walk goes in blocks of
    // sixteen input bytes, with room checked once a block: no byte writes
    // more than four bytes (or eight, for a piece of an ASCII run) and
    // none can be cut off, as the source goes on well past the block.
    const bool blocks = slots && dst && !term;
    while (s < send) {
        while (blocks && send - s >= 48 && dend - d >= 128) {
            const U8 *const bend = s + 16;
            do {
                if (page == 0) {
                    const U8 kind = m->kind[*s];
                    U32 v = 0;
                    if (kind == BY_PAIR) {
                        v = rows[(STRLEN)m->pair_row[*s] * 256 + s[1]];
                    } else if (kind == BY_TRIPLE && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
                        const unsigned key = (*s & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
                        v = rows[(STRLEN)m->triple_row[key >> 8] * 256 + (key & 0xFF)];
                    }
                    if (v) {
                        memcpy(d, &v, 4);
                        d += (v >> 24) & 7;
                        s += kind == BY_PAIR ? 2 : 3;
                        last = s;
                        continue;
                    }
                }
                if (page == 0 && ascii_runs && *s < 0x80) {
                    U64 w;
                    memcpy(&w, s, sizeof w);
                    memcpy(d, &w, sizeof w);
                    const U64 high = w & 0x8080808080808080ULL;
                    const unsigned k = high ? (unsigned)__builtin_ctzll(high) >> 3 : 8;
                    s += k;
                    d += k;
                    last = s;
                    continue;
                }
                const slot &sl = slots[((STRLEN)page << 8) | *s];
                if (sl.info > SLOT_N)
                    goto careful;
                memcpy(d, sl.out, 4);
                d += sl.out_len;
                page = sl.next;
                s++;
                if (sl.info == 1)
                    last = s;
            } while (s < bend);
        }
    careful:
        if (s == send)
            break;
        if (page == 0 && ascii_runs && *s < 0x80) {
            // A run of ASCII, each byte a whole character written as itself.
            const U8 *r = s;
            if (dst) {
                const STRLEN room = (STRLEN)(dend - d);
                const U8 *const rend = (STRLEN)(send - s) < room ? send : s + room;
                while (rend - r >= 8 && ascii8(r))
                    r += 8;
                while (r < rend && *r < 0x80)
                    r++;
                memcpy(d, s, (STRLEN)(r - s));
                d += r - s;
                dlast = d;
            } else {
                while (send - r >= 8 && ascii8(r))
                    r += 8;
                while (r < send && *r < 0x80)
                    r++;
                measured += (STRLEN)(r - s);
            }
            if (r == s) {
                code = CONV_NO_ROOM;
                break;
            }
            s = last = r;
            continue;
        }
        const U8 v = *s;
        if (slots) {
            const slot &sl = slots[((STRLEN)page << 8) | v];
            const unsigned n = sl.info;
            if (n <= SLOT_N && (STRLEN)(send - s) >= n && dst && dend - d >= 4) {
                memcpy(d, sl.out, 4);
                d += sl.out_len;
                page = sl.next;
                s++;
                if (n == 1) {
                    last = s;
                    if (term && (STRLEN)(d - dlast) == tlen && memcmp(dlast, term, tlen) == 0) {
                        code = CONV_TERMINATOR;
                        break;
                    }
                    dlast = d;
                }
                continue;
            }
        }
        const page_index &p = pages[page];
        const cell &e = cells[p.first + p.map[v]];
        if (e.flags & stop) {
            code = CONV_UNMAPPED;
            break;
        }
        if ((STRLEN)(send - s) < e.n) {
            code = CONV_PARTIAL;
            break;
        }
        if (e.out_len) {
            const U8 *out = e.out_seq + (STRLEN)e.out_len * (v - e.lo);
            if (!dst) {
                measured += e.out_len;
            } else if ((STRLEN)(dend - d) < e.out_len) {
                code = CONV_NO_ROOM;
                break;
            } else {
                memcpy(d, out, e.out_len);
                d += e.out_len;
            }
        }
        page = e.next;
        s++;
        if (e.n == 1) {
            if (e.flags & APPROX)
                code = CONV_APPROXIMATE;
            last = s;
            if (term && dst && (STRLEN)(d - dlast) == tlen && memcmp(dlast, term, tlen) == 0) {
                code = CONV_TERMINATOR;
                break;
            }
            dlast = d;
        }
    }
    *slen = (STRLEN)(last - src);
    *dout = dst ? (STRLEN)(d - dst) : measured;
    return code;
}
