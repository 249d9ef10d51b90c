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

struct machine {
    std::vector<page_index> pages; // page 0 is the start page
    std::vector<cell> cells;
    std::vector<slot> slots;       // 256 a page; empty for a table of too many pages
    bool ascii_self;               // the start page maps 0x00..0x7F to themselves
};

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
    while (s < send) {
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
