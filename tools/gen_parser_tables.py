#!/usr/bin/env python3
"""Builds the parser tables from the grammar.

Runs bison on core/compiler/tarqy.y, reads the packed LALR(1) tables out of the C file
bison writes (its parser skeleton is not used), and writes:

  tarqy_tables.h   the tables, the table constants and yy_type_tab, the
                   value kind of every grammar symbol taken from the <tag>
                   of its %token or %type line
  tarqy_actions.inc the rule actions as `case` labels for the driver's
                   switch, with $k already turned into frame references
  tarq/tokens.h    the token codes of the named terminals, for the lexer

and checks what the tables must agree on: every token code maps to its own
symbol, codes without a symbol map to the undefined symbol, tags are known.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

from genfile import write_if_changed

# Value kinds of yy_type_tab; the parser frees kinds 2 (an op) and 3 (a string).
KINDS = {'tkval': 0, 'ival': 1, 'opval': 2, 'pval': 3}
HIGHEST_TOKEN = 328   # no token code above this exists
TABLES = ['yytranslate', 'yyr1', 'yyr2', 'yydefact', 'yydefgoto', 'yypact',
          'yypgoto', 'yytable', 'yycheck', 'yystos']
CONSTANTS = ['YYFINAL', 'YYLAST', 'YYNTOKENS', 'YYNNTS', 'YYNRULES',
             'YYNSTATES', 'YYPACT_NINF', 'YYTABLE_NINF']


def die(msg):
    sys.stderr.write('gen_parser_tables: %s\n' % msg)
    sys.exit(1)


def read_declarations(grammar):
    """The %token and %type lines: {name: tag} for symbols, {name: code}."""
    decls = grammar.split('\n%%', 1)[0]
    decls = re.sub(r'/\*.*?\*/', '', decls, flags=re.S)
    tags, codes = {}, {}
    for m in re.finditer(r'^%(token|type)\s+<(\w+)>\s+(.*)$', decls, re.M):
        tag = m.group(2)
        if tag not in KINDS:
            die('unknown value tag <%s>' % tag)
        words = re.findall(r"'.'|\w+", m.group(3))
        i = 0
        while i < len(words):
            name = words[i]
            tags[name] = tag
            if i + 1 < len(words) and words[i + 1].isdigit():
                codes[name] = int(words[i + 1])
                i += 1
            i += 1
    return tags, codes


def read_array(csrc, name):
    m = re.search(r'static const \w+ %s\[\] =\s*\{(.*?)\};' % name, csrc, re.S)
    if not m:
        die('bison output has no table %s' % name)
    return [int(v) for v in re.findall(r'-?\d+', m.group(1))]


def read_symbols(csrc):
    """Symbol number to name, from bison's symbol-kind enumeration."""
    body = re.search(r'enum yysymbol_kind_t\s*\{(.*?)\};', csrc, re.S).group(1)
    names = {}
    for m in re.finditer(r'YYSYMBOL_\w+ = (\d+),?\s*/\* (.*?)  \*/', body):
        names[int(m.group(1))] = m.group(2)
    return names


def read_actions(csrc):
    """The case labels of bison's action switch, rewritten for our frames.

    Bison refers to the k-th right-hand value as yyvsp[...].tag; our parse
    stack holds frames whose value word is the member `value`."""
    m = re.search(r'switch \(yyn\)\s*\{(.*?)\n\s*default: break;', csrc, re.S)
    if not m:
        die('bison output has no action switch')
    text = m.group(1)
    text = re.sub(r'yyvsp\[([^\]]*)\]\.', r'yyvsp[\1].value.', text)
    # Bison's line markers point into its own output file; drop those.
    text = re.sub(r'^#line \d+ ".*?\.tab\.c"$\n?', '', text, flags=re.M)
    return text.strip('\n') + '\n' if text.strip() else ''


def c_type(values):
    lo, hi = min(values), max(values)
    if lo >= 0 and hi <= 255:
        return 'U8'
    if lo >= -128 and hi <= 127:
        return 'I8'
    if lo >= -32768 and hi <= 32767:
        return 'I16'
    return 'I32'


def c_array(name, values):
    lines = []
    for i in range(0, len(values), 12):
        lines.append('    ' + ', '.join('%d' % v for v in values[i:i + 12]) + ',')
    return 'static constexpr %s %s[%d] = {\n%s\n};\n' % (
        c_type(values), name, len(values), '\n'.join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bison', default='bison')
    ap.add_argument('--bison-flag', action='append', default=[])
    ap.add_argument('grammar')
    ap.add_argument('tables_h')
    ap.add_argument('actions_inc')
    ap.add_argument('tokens_h')
    args = ap.parse_args()

    grammar = open(args.grammar).read()
    tags, codes = read_declarations(grammar)

    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'tarqy.tab.c')
        r = subprocess.run([args.bison] + args.bison_flag +
                           ['-o', out, os.path.abspath(args.grammar)])
        if r.returncode != 0:
            die('bison failed')
        csrc = open(out).read()

    consts = {}
    for c in CONSTANTS:
        m = re.search(r'#define %s\s+\(?(-?\d+)\)?' % c, csrc)
        if not m:
            die('bison output has no %s' % c)
        consts[c] = int(m.group(1))
    tables = {t: read_array(csrc, t) for t in TABLES}
    symbols = read_symbols(csrc)
    nsyms = consts['YYNTOKENS'] + consts['YYNNTS']

    # The translation table covers exactly the codes 0..HIGHEST_TOKEN; the
    # driver maps anything above to the undefined symbol itself.
    tr = tables['yytranslate']
    if len(tr) <= HIGHEST_TOKEN:
        die('translation table too short')
    tr = tables['yytranslate'] = tr[:HIGHEST_TOKEN + 1]
    by_name = {n: s for s, n in symbols.items()}
    for name, code in codes.items():
        if code > HIGHEST_TOKEN or tr[code] != by_name.get(name):
            die('token %s (%d) does not translate to its symbol' % (name, code))
    if tr[256] != 1:
        die('code 256 is not the error symbol')
    known = set(codes.values()) | {ord(n[1]) for n in tags if n.startswith("'")}
    for code in range(1, HIGHEST_TOKEN + 1):
        if code not in known and code != 256 and tr[code] != 2:
            die('code %d translates to a symbol' % code)

    kinds = []
    for s in range(nsyms):
        name = symbols.get(s)
        if name is None:
            die('symbol %d has no name' % s)
        kinds.append(KINDS[tags[name]] if name in tags else 0)
    for name in tags:
        if name not in by_name:
            die('declared symbol %s is not in the grammar' % name)

    gen = '/* Generated by tools/gen_parser_tables.py from core/compiler/tarqy.y; do not edit. */\n'
    h = [gen, '#ifndef TARQ_TARQY_TABLES_H\n#define TARQ_TARQY_TABLES_H\n\n']
    for c in CONSTANTS:
        h.append('constexpr int %s = %d;\n' % (c, consts[c]))
    h.append('\n')
    for t in TABLES:
        h.append(c_array(t, tables[t]))
    h.append('/* Value kind of each symbol: 0 lexer integer, 1 integer, 2 op, 3 string. */\n')
    h.append(c_array('yy_type_tab', kinds))
    h.append('\n#endif\n')
    write_if_changed(args.tables_h, ''.join(h))

    write_if_changed(args.actions_inc, gen + read_actions(csrc))

    t = [gen, '/* The named terminals of the grammar: what Tarq_yylex returns besides\n'
         ' * 0 (end of input) and the one-character tokens. */\n',
         '#ifndef TARQ_TOKENS_H\n#define TARQ_TOKENS_H\n\nenum : I32 {\n']
    for name, code in sorted(codes.items(), key=lambda kv: kv[1]):
        t.append('    %s = %d,\n' % (name, code))
    t.append('};\n\n#define TQ_TOKEN_MAX %d\n\n#endif\n' % HIGHEST_TOKEN)
    write_if_changed(args.tokens_h, ''.join(t))


if __name__ == '__main__':
    main()
