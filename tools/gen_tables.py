#!/usr/bin/env python3
"""Generates the op tables from core/compiler/ops.tbl.

Usage: gen_tables.py OPS_TBL OUT_HEADER OUT_SOURCE

OUT_HEADER (tarq/opcode.h) declares the opcode enumeration, one OP_<NAME>
constant per op type, and every op function and check routine the table
names.  OUT_SOURCE defines the five tables indexed by op type (TQ_op_name,
TQ_op_desc, TQ_opargs, TQ_ppaddr, TQ_check) and a weak default for every op
function and check routine, so that a slot whose function is not written
yet is never a null call.

The table is checked before anything is written: op numbers must run from 0
without gaps, names and numbers must be unique, every flag, class and
argument kind must be known, and the opargs column must equal the word
computed from the flags, class and argument kinds.  Any fault is reported
with its line and the script exits with status 1.

Rows starting with "private" give the private-flag names the op dump
prints per op type; they become TQ_op_private_names (the items, grouped by
op type) and TQ_op_private_first (each op type's first item; the next
type's entry ends the group).  Their op names, groups and items are
checked too."""
import re
import sys

from genfile import write_if_changed

COLS = ['num', 'name', 'check', 'ppaddr', 'class', 'flags', 'args', 'opargs', 'desc']

FLAGS = {
    'OA_MARK': 0x001, 'OA_FOLDCONST': 0x002, 'OA_RETSCALAR': 0x004,
    'OA_TARGET': 0x008, 'OA_RETINTEGER': 0x010, 'OA_OTHERINT': 0x020,
    'OA_DANGEROUS': 0x040, 'OA_DEFGV': 0x080, 'OA_TARGLEX': 0x100,
}
CLASSES = {
    'OA_CLASS_OP': 0, 'OA_CLASS_UNOP': 1, 'OA_CLASS_BINOP': 2,
    'OA_CLASS_LOGOP': 3, 'OA_CLASS_LISTOP': 4, 'OA_CLASS_PMOP': 5,
    'OA_CLASS_SVOP': 6, 'OA_CLASS_PADOP': 7, 'OA_CLASS_PVOP_OR_SVOP': 8,
    'OA_CLASS_LOOP': 9, 'OA_CLASS_COP': 10, 'OA_CLASS_OP_OR_UNOP': 11,
    'OA_CLASS_FILESTATOP': 12, 'OA_CLASS_LOOPEXOP': 13,
}
KINDS = {
    'scalar': 1, 'list': 2, 'array': 3, 'hash': 4, 'code': 5, 'handle': 6,
    'scalar_ref': 7,
}
OCSHIFT = 9
OASHIFT = 13
OA_OPTIONAL = 8
# The function every unwritten op function forwards to; it is defined in
# core and never gets a weak default of its own.
UNIMPLEMENTED = 'Tarq_unimplemented_op'
IDENT = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')


def fail(path, lineno, msg):
    sys.stderr.write('%s:%d: %s\n' % (path, lineno, msg))
    sys.exit(1)


PRIV_VALUE = re.compile(r'^(OPp[A-Z_]+|0x[0-9a-fA-F]{1,2})$')
PRIV_NAME = re.compile(r'^[A-Z][A-Z_]*$')


def read_table(path):
    rows = []
    names = {}
    privs = []
    with open(path, encoding='utf-8') as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.startswith('#'):
                continue
            if line.startswith('private'):
                privs.append((lineno, line.split()[1:]))
                continue
            parts = line.split(None, len(COLS) - 1)
            if len(parts) != len(COLS):
                fail(path, lineno, 'expected %d columns' % len(COLS))
            r = dict(zip(COLS, parts))
            r['line'] = lineno
            if not r['num'].isdigit():
                fail(path, lineno, 'bad op number "%s"' % r['num'])
            r['num'] = int(r['num'])
            if r['num'] != len(rows):
                fail(path, lineno, 'op number %d out of order (expected %d)' % (r['num'], len(rows)))
            if not re.match(r'^[a-z][a-z0-9_]*$', r['name']):
                fail(path, lineno, 'bad op name "%s"' % r['name'])
            if r['name'] in names:
                fail(path, lineno, 'duplicate op name "%s" (first on line %d)' % (r['name'], names[r['name']]))
            names[r['name']] = lineno
            for col in ('check', 'ppaddr'):
                if not IDENT.match(r[col]):
                    fail(path, lineno, 'bad %s name "%s"' % (col, r[col]))
            if r['class'] not in CLASSES:
                fail(path, lineno, 'unknown class "%s"' % r['class'])
            word = CLASSES[r['class']] << OCSHIFT
            if r['flags'] != '-':
                seen = set()
                for fl in r['flags'].split('|'):
                    if fl not in FLAGS:
                        fail(path, lineno, 'unknown flag "%s"' % fl)
                    if fl in seen:
                        fail(path, lineno, 'flag "%s" given twice' % fl)
                    seen.add(fl)
                    word |= FLAGS[fl]
            if r['args'] != '-':
                shift = OASHIFT
                for kind in r['args'].split(','):
                    opt = kind.startswith('optional_')
                    base = kind[len('optional_'):] if opt else kind
                    if base not in KINDS:
                        fail(path, lineno, 'unknown argument kind "%s"' % kind)
                    nibble = KINDS[base] + (OA_OPTIONAL if opt else 0)
                    if (nibble << shift) >> 32:
                        fail(path, lineno, 'argument kinds do not fit the 32-bit word')
                    word |= nibble << shift
                    shift += 4
            try:
                given = int(r['opargs'], 16)
            except ValueError:
                fail(path, lineno, 'bad opargs word "%s"' % r['opargs'])
            if given != word:
                fail(path, lineno, 'opargs 0x%08x does not match flags, class and arguments (0x%08x)' % (given, word))
            r['word'] = word
            rows.append(r)
    if not rows:
        fail(path, 0, 'no op types')
    if rows[-1]['name'] != 'custom':
        fail(path, rows[-1]['line'], 'the last op type must be "custom"')
    for r in rows:
        r['private'] = []
    by_name = {r['name']: r for r in rows}
    groups = {
        '@targlex': [r for r in rows if r['flags'] != '-' and 'OA_TARGLEX' in r['flags'].split('|')],
        '@filetest': [r for r in rows if r['name'].startswith('ft')],
    }
    for lineno, parts in privs:
        if len(parts) < 2:
            fail(path, lineno, 'a private row needs op names and at least one item')
        ops = []
        for name in parts[0].split(','):
            if name in groups:
                ops.extend(groups[name])
            elif name in by_name:
                ops.append(by_name[name])
            else:
                fail(path, lineno, 'unknown op name "%s"' % name)
        items = []
        for item in parts[1:]:
            m = re.match(r'^([^=:]+)(?:=([^:]+))?:(.+)$', item)
            if not m:
                fail(path, lineno, 'bad private item "%s"' % item)
            mask, value, pname = m.group(1), m.group(2) or m.group(1), m.group(3)
            for v in (mask, value):
                if not PRIV_VALUE.match(v):
                    fail(path, lineno, 'bad private bit "%s"' % v)
            if not PRIV_NAME.match(pname):
                fail(path, lineno, 'bad private name "%s"' % pname)
            items.append((mask, value, pname))
        for r in ops:
            for it in items:
                if any(x[2] == it[2] for x in r['private']):
                    fail(path, lineno, 'private name "%s" given twice for "%s"' % (it[2], r['name']))
                r['private'].append(it)
    return rows


def c_string(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append('\\' + ch)
        elif ' ' <= ch <= '~':
            out.append(ch)
        else:
            out.append('\\%03o' % ord(ch))
    return '"' + ''.join(out) + '"'


def unique(seq):
    seen = []
    for x in seq:
        if x not in seen:
            seen.append(x)
    return seen


def gen_header(rows):
    pps = unique(r['ppaddr'] for r in rows)
    cks = unique(r['check'] for r in rows)
    h = []
    h.append('/* Generated from core/compiler/ops.tbl by tools/gen_tables.py: do not edit. */')
    h.append('/* The op types and the functions the op tables name. */')
    h.append('#ifndef TARQ_OPCODE_H')
    h.append('#define TARQ_OPCODE_H')
    h.append('')
    h.append('/* The op type of an op; OP_<NAME> for each op name. */')
    h.append('typedef enum opcode {')
    for r in rows:
        h.append('    OP_%s = %d,' % (r['name'].upper(), r['num']))
    h.append('    OP_max = %d' % len(rows))
    h.append('} opcode;')
    h.append('')
    h.append('#define TQ_maxo %d' % len(rows))
    h.append('')
    h.append('/* A private-flag name of the op dump: printed (after a comma) when')
    h.append(' * private & mask equals value.  The names of op type t are the entries')
    h.append(' * from TQ_op_private_first[t] up to TQ_op_private_first[t + 1]. */')
    h.append('struct op_private_name {')
    h.append('    U8 mask;')
    h.append('    U8 value;')
    h.append('    const char *name;')
    h.append('};')
    h.append('extern "C" const struct op_private_name TQ_op_private_names[];')
    h.append('extern "C" const U16 TQ_op_private_first[TQ_maxo + 1];')
    h.append('')
    h.append('/* Op functions: they take the op they run (the one TQ_op holds) and')
    h.append(' * return the next op to run. */')
    for p in pps:
        h.append('TQ_API OP *%s(OP *op);' % p)
    h.append('')
    h.append('/* Check routines: they take the new op and return the op the')
    h.append(' * constructor returns. */')
    for c in cks:
        h.append('TQ_API OP *%s(OP *o);' % c)
    h.append('')
    h.append('#endif')
    return '\n'.join(h) + '\n'


def gen_source(rows):
    pps = unique(r['ppaddr'] for r in rows)
    cks = unique(r['check'] for r in rows)
    n = len(rows)
    s = []
    s.append('/* Generated from core/compiler/ops.tbl by tools/gen_tables.py: do not edit.')
    s.append(' *')
    s.append(' * The five tables indexed by op type.  TQ_op_name, TQ_op_desc and')
    s.append(' * TQ_opargs are read-only; TQ_ppaddr and TQ_check are writable so that')
    s.append(' * extensions can replace entries.')
    s.append(' *')
    s.append(' * Every op function and check routine named by the table has a weak')
    s.append(' * default here: an op function forwards to %s, which' % UNIMPLEMENTED)
    s.append(' * dies with a panic naming the op, and a check routine returns its op')
    s.append(' * unchanged.  A real (strong) definition anywhere in core replaces the')
    s.append(' * default at link time, so writing an op function is all it takes to')
    s.append(' * install it; until then a slot is never a null call. */')
    s.append('#include "tarq/tarq.h"')
    s.append('')
    s.append('/* An alias cannot promise less than its target (nothrow under')
    s.append(' * -fno-exceptions); the declarations in tarq/opcode.h do not say it. */')
    s.append('#pragma GCC diagnostic ignored "-Wmissing-attributes"')
    s.append('')
    s.append('extern "C" {')
    s.append('')
    s.append('/* The targets of the weak defaults. */')
    s.append('__attribute__((visibility("hidden"))) OP *tq_pp_unwritten(OP *op);')
    s.append('__attribute__((visibility("hidden"))) OP *tq_ck_unwritten(OP *o);')
    s.append('OP *tq_pp_unwritten(OP *op) { return %s(op); }' % UNIMPLEMENTED)
    s.append('OP *tq_ck_unwritten(OP *o) { return o; }')
    s.append('')
    for p in pps:
        if p == UNIMPLEMENTED:
            continue
        s.append('OP *%s(OP *op) __attribute__((weak, alias("tq_pp_unwritten")));' % p)
    s.append('')
    for c in cks:
        s.append('OP *%s(OP *o) __attribute__((weak, alias("tq_ck_unwritten")));' % c)
    s.append('')
    s.append('}')
    s.append('')
    s.append('const char *const TQ_op_name[%d] = {' % n)
    for r in rows:
        s.append('    %s,' % c_string(r['name']))
    s.append('};')
    s.append('')
    s.append('const char *const TQ_op_desc[%d] = {' % n)
    for r in rows:
        s.append('    %s,' % c_string(r['desc']))
    s.append('};')
    s.append('')
    s.append('const U32 TQ_opargs[%d] = {' % n)
    for r in rows:
        s.append('    0x%08x, /* %s */' % (r['word'], r['name']))
    s.append('};')
    s.append('')
    s.append('Tarq_ppaddr_t TQ_ppaddr[%d] = {' % n)
    for r in rows:
        s.append('    %s,' % r['ppaddr'])
    s.append('};')
    s.append('')
    s.append('Tarq_check_t TQ_check[%d] = {' % n)
    for r in rows:
        s.append('    %s,' % r['check'])
    s.append('};')
    s.append('')
    s.append('/* The private-flag names, grouped by op type. */')
    s.append('extern "C" const struct op_private_name TQ_op_private_names[] = {')
    first = []
    count = 0
    for r in rows:
        first.append(count)
        for mask, value, pname in r['private']:
            s.append('    {%s, %s, %s}, /* %s */' % (mask, value, c_string(',' + pname), r['name']))
            count += 1
    s.append('    {0, 0, 0},')
    s.append('};')
    s.append('')
    s.append('extern "C" const U16 TQ_op_private_first[%d] = {' % (n + 1))
    for r, f0 in zip(rows, first):
        s.append('    %d, /* %s */' % (f0, r['name']))
    s.append('    %d,' % count)
    s.append('};')
    s.append('')
    s.append('static_assert(sizeof TQ_op_name / sizeof TQ_op_name[0] == TQ_maxo);')
    s.append('static_assert(OP_CUSTOM == TQ_maxo - 1);')
    return '\n'.join(s) + '\n'


def main():
    if len(sys.argv) != 4:
        sys.stderr.write('usage: gen_tables.py OPS_TBL OUT_HEADER OUT_SOURCE\n')
        sys.exit(2)
    rows = read_table(sys.argv[1])
    write_if_changed(sys.argv[2], gen_header(rows))
    write_if_changed(sys.argv[3], gen_source(rows))


if __name__ == '__main__':
    main()
