// Output formatting of the translator.
//
// The code generator builds one long text with its indentation already in
// place.  The helpers here keep that indentation and statement ends tidy
// while the text is built (`tab`, `fixtab`, `addsemi`); `fixup` then drops
// surplus blank lines and `putlines` breaks lines longer than 78 columns
// and writes the result, each line through `putone`, which removes the
// protection marks and turns questionable comparisons into "#???" remarks.
#include "tqconv.h"

#include <cctype>
#include <vector>

int checkers;

void tab(strobj *str, int level) {
    while (level > 1) {
        str_cat(str, u"\t");
        level -= 2;
    }
    if (level)
        str_cat(str, u"    ");
}

void fixtab(strobj *str, int level) {
    str_2ptr(str);
    size_t n = str->length;
    while (n && (str->text[n - 1] == ' ' || str->text[n - 1] == '\t' || str->text[n - 1] == '\n'))
        n--;
    str->text[n] = 0;
    str->length = n;
    if (n)
        str_cat(str, u"\n");
    tab(str, level);
}

void addsemi(strobj *str) {
    str_2ptr(str);
    size_t n = str->length;
    while (n && (str->text[n - 1] == ' ' || str->text[n - 1] == '\t' || str->text[n - 1] == '\n'))
        n--;
    if (n && str->text[n - 1] != ';' && str->text[n - 1] != '}')
        str_cat(str, u";");
}

static bool S_white(tchar c) {
    c = tbyte(c);
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Rewrites the text: drops the blank of "; \n", and keeps at most one empty
// line between two lines (none after a line ending in "{").  One pass that
// copies the kept units down; every deletion lies ahead of the scan.
void fixup(strobj *str) {
    str_2ptr(str);
    tchar *t = str->text;
    size_t n = str->length, r = 0, w = 0;
    while (r < n) {
        tchar c = t[r];
        if (c == ';' && r + 2 < n && t[r + 1] == ' ' && t[r + 2] == '\n') {
            t[w++] = c;
            r += 2;             // the blank is dropped; the newline comes next
            continue;
        }
        if (c == '\n') {
            size_t last = r;    // the last plain newline of the white run
            for (size_t k = r + 1; k < n && S_white(t[k]); k++)
                if (t[k] == '\n')
                    last = k;
            if (last > r + 1) {
                // Keep this newline unless the line ends in "{"; the scan
                // resumes at the run's last newline, which is kept.
                if (!(w && t[w - 1] == '{'))
                    t[w++] = '\n';
                r = last;
                continue;
            }
        }
        t[w++] = c;
        r++;
    }
    t[w] = 0;
    str->length = w;
}

// ---- writing lines --------------------------------------------------------

static std::vector<char> outline;

void format_reset() { outline.clear(); }

// Writes one assembled line: marks removed, each questionable marker
// turned into a blank with a "#???" remark at the end of the line.  The
// awk script's own "#!" line is not written.
static void putone(const std::vector<tchar> &buf) {
    outline.clear();
    for (tchar c : buf) {
        if (c == TQUEST) {
            outline.push_back(' ');
        } else {
            outline.push_back(char(tbyte(c)));
        }
    }
    for (tchar c : buf) {
        if (c != TQUEST)
            continue;
        if (!outline.empty() && outline.back() == '\n')
            outline.pop_back();
        for (const char *p = "\t#???\n"; *p; p++)
            outline.push_back(*p);
        checkers++;
    }
    static const char *const awkhead[] = {"#!/bin/awk", "#! /bin/awk", "#!/usr/bin/awk", "#! /usr/bin/awk"};
    for (const char *h : awkhead) {
        size_t k = 0;
        while (h[k] && k < outline.size() && outline[k] == h[k])
            k++;
        if (!h[k])
            return;
    }
    fwrite(outline.data(), 1, outline.size(), stdout);
}

// Line breaking.  The candidates for a break are tracked as units arrive,
// so finding one is constant time even on a line that cannot be broken
// (a very long literal).
namespace {
struct Line {
    std::vector<tchar> buf;
    size_t col = 0;
    size_t first = 0;       // position of the first unit that is not blank/tab
    bool lead = true;       // still inside the leading indentation
    long semi = -1, oror = -1, andand = -1, comma = -1, blank = -1;

    void clear() {
        buf.clear();
        col = 0;
        first = 0;
        lead = true;
        semi = oror = andand = comma = blank = -1;
    }
    void push(tchar c) {
        size_t pos = buf.size();
        buf.push_back(c);
        if (lead) {
            if (c == ' ' || c == '\t')
                first = pos + 1;
            else
                lead = false;
        }
        if (c == ' ') {
            blank = long(pos);
            if (pos >= 1 && buf[pos - 1] == ';')
                semi = long(pos);
            if (pos >= 1 && buf[pos - 1] == ',')
                comma = long(pos);
            if (pos >= 2 && buf[pos - 1] == '|' && buf[pos - 2] == '|')
                oror = long(pos);
            if (pos >= 2 && buf[pos - 1] == '&' && buf[pos - 2] == '&')
                andand = long(pos);
        }
        col += c == '\t' ? 8 : 1;
    }
};
}

void putlines(strobj *str) {
    str_2ptr(str);
    Line ln;
    std::vector<tchar> rest;
    for (size_t i = 0; i < str->length; i++) {
        tchar c = str->text[i];
        if (c == '\n') {
            ln.buf.push_back(c);
            putone(ln.buf);
            ln.clear();
            continue;
        }
        ln.push(c);
        if (ln.col <= 78)
            continue;
        long f = long(ln.first);
        long bp = -1;
        if (ln.semi >= f + 10)
            bp = ln.semi;
        else if (ln.oror >= f + 10)
            bp = ln.oror;
        else if (ln.andand >= f + 10)
            bp = ln.andand;
        else if (ln.comma >= f + 10)
            bp = ln.comma;
        else
            bp = ln.blank;
        if (bp <= f + 3)
            continue;           // no sensible break: the line grows on
        size_t w = 0;
        for (long k = 0; k < f; k++)
            w += ln.buf[k] == '\t' ? 8 : 1;
        std::vector<tchar> indent(ln.buf.begin(), ln.buf.begin() + f);
        bool semi_before = ln.buf[bp - 1] == ';';
        rest.assign(ln.buf.begin() + bp + 1, ln.buf.end());
        std::vector<tchar> head(ln.buf.begin(), ln.buf.begin() + bp);
        head.push_back('\n');
        putone(head);
        fputc('\n', stdout);
        if (!semi_before && w % 4 == 0) {
            indent.push_back(' ');
            indent.push_back(' ');
        }
        ln.clear();
        for (tchar u : indent)
            ln.push(u);
        for (tchar u : rest)
            ln.push(u);
        // The column count restarts at the indentation width plus the
        // length of the rest (tabs in the rest count as one).
        size_t iw = 0;
        for (tchar u : indent)
            iw += u == '\t' ? 8 : 1;
        ln.col = iw + rest.size();
    }
    if (!ln.buf.empty())
        putone(ln.buf);
}

bool flush_output() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}
