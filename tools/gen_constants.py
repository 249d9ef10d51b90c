#!/usr/bin/env python3
"""Generates the constant tables of an extension module from its data file.

A data file (ext/<Module>/constants.tbl) lists the names a module publishes
and the headers that define them:

    package Fcntl            the module's package
    word Fcntl               the word its messages carry (default: package)
    kind proxy               proxy: stash constants installed at boot
                             lookup: a length-switched `constant` function
    function constant        lookup only: base name of the lookup functions
    include fcntl.h          a system header to include (repeatable)
    IV NAME                  an integer constant, defined when NAME is
    IV NAME from=OTHER       ... with the value of the macro OTHER
    IV NAME default=EXPR     ... with EXPR when the headers lack NAME
    IV NAME value=EXPR       ... always defined, with EXPR (enumerations)
    PV NAME                  a string constant (the same options)
    NV NAME                  proxy only: a floating constant
    UV NAME                  proxy only: an unsigned constant
    YES NAME                 proxy only: true when the headers define NAME

A proxy module installs its tables in the order integer, floating,
unsigned, string, yes, then declares the missing names.

Values are never written here: the generated source takes them from the
headers when it is compiled, and a name the headers lack becomes missing
(proxy) or "not defined" (lookup).  The output is a C++ fragment that the
module's source includes after tarq/tarq.h.

Usage: gen_constants.py DATA OUTPUT TEMPLATE_DIR
"""
import os
import re
import sys

from genfile import write_if_changed

# The kinds of constant, in the order a proxy module installs its tables.
KINDS = ('IV', 'NV', 'UV', 'PV', 'YES')

NAME_RE = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')


class Entry:
    def __init__(self, kind, name, opts, where):
        self.kind = kind
        self.name = name
        self.macro = opts.pop('from', name)
        self.default = opts.pop('default', None)
        self.value = opts.pop('value', None)
        if opts:
            raise SystemExit('%s: unknown options %s' % (where, ', '.join(sorted(opts))))
        if self.value is not None and (self.default is not None or self.macro != name):
            raise SystemExit('%s: value= excludes from= and default=' % where)

    def guard(self):
        """The preprocessor condition under which the name is defined
        (None: always)."""
        if self.value is not None or self.default is not None:
            return None
        return 'defined(%s)' % self.macro

    def expr(self):
        if self.value is not None:
            return self.value
        if self.default is not None:
            return '%s_or_default' % self.name
        return self.macro


def parse(path):
    conf = {'package': None, 'word': None, 'kind': None, 'function': 'constant'}
    includes, entries, seen = [], [], set()
    with open(path) as f:
        for lineno, line in enumerate(f, 1):
            where = '%s:%d' % (path, lineno)
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            words = line.split()
            key = words[0]
            if key in conf:
                if len(words) != 2:
                    raise SystemExit('%s: %s takes one word' % (where, key))
                conf[key] = words[1]
            elif key == 'include':
                includes.append(words[1])
            elif key in KINDS:
                if len(words) < 2 or not NAME_RE.match(words[1]):
                    raise SystemExit('%s: a constant needs a name' % where)
                opts = {}
                for w in words[2:]:
                    k, sep, v = w.partition('=')
                    if not sep:
                        raise SystemExit('%s: option %s has no value' % (where, w))
                    opts[k] = v
                e = Entry(key, words[1], opts, where)
                if e.name in seen:
                    raise SystemExit('%s: %s listed twice' % (where, e.name))
                seen.add(e.name)
                entries.append(e)
            else:
                raise SystemExit('%s: unknown line %r' % (where, key))
    if not conf['package'] or conf['kind'] not in ('proxy', 'lookup'):
        raise SystemExit('%s: needs a package and a kind (proxy or lookup)' % path)
    if conf['kind'] == 'lookup' and any(e.kind not in ('IV', 'PV') for e in entries):
        raise SystemExit('%s: a lookup holds integers and strings only' % path)
    if any(e.kind == 'YES' and (e.value is not None or e.default is not None) for e in entries):
        raise SystemExit('%s: a yes name takes no value' % path)
    conf['word'] = conf['word'] or conf['package']
    return conf, includes, entries


def c_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def defaults(entries):
    """Macros NAME_or_default for the names that have a fallback value."""
    out = []
    for e in entries:
        if e.default is not None:
            out += ['#if defined(%s)' % e.macro,
                    '#define %s_or_default (%s)' % (e.name, e.macro),
                    '#else',
                    '#define %s_or_default (%s)' % (e.name, e.default),
                    '#endif']
    return out


# The proxy tables: element type and the C type of its value field.
PROXY_TABLES = (('IV', 'tq_const_iv', 'IV'), ('NV', 'tq_const_nv', 'NV'),
                ('UV', 'tq_const_uv', 'UV'), ('PV', 'tq_const_pv', 'const char *'),
                ('YES', 'tq_const_yes', None))


def gen_proxy(conf, entries):
    out = defaults(entries)
    for kind, table, ctype in PROXY_TABLES:
        out.append('static const %s %s_values[] = {' % (table, table))
        for e in entries:
            if e.kind != kind:
                continue
            g = e.guard()
            if g:
                out.append('#if %s' % g)
            if ctype is None:
                out.append('    {%s, %d},' % (c_string(e.name), len(e.name)))
            else:
                out.append('    {%s, %d, (%s)(%s)},' % (c_string(e.name), len(e.name), ctype, e.expr()))
            if g:
                out.append('#endif')
        out.append('    {nullptr, 0%s}};' % ('' if ctype is None else ', 0'))
    out.append('static const tq_const_missing tq_const_values_missing[] = {')
    for e in entries:
        g = e.guard()
        if g:
            out += ['#if !%s' % g, '    {%s, %d},' % (c_string(e.name), len(e.name)), '#endif']
    out.append('    {nullptr, 0}};')
    return out


def pick_position(names):
    """The byte position at which names of one length differ most (the
    first such position on a tie)."""
    best, best_n = 0, -1
    for i in range(len(names[0])):
        n = len({s[i] for s in names})
        if n > best_n:
            best, best_n = i, n
    return best


def case_body(e, indent, compare):
    """Statements for one candidate name: compare, then give its code."""
    pad = ' ' * indent
    out = []
    if compare:
        out.append(pad + 'if (%s) {' % compare)
        pad2 = pad + '    '
    else:
        pad2 = pad
    g = e.guard()
    if g:
        out.append('#if %s' % g)
    if e.kind == 'PV':
        out.append(pad2 + '*pv_return = %s;' % e.expr())
        out.append(pad2 + 'return TQ_CONST_PV;')
    else:
        out.append(pad2 + '*iv_return = (IV)(%s);' % e.expr())
        out.append(pad2 + 'return TQ_CONST_IV;')
    if g:
        out.append('#else')
        out.append(pad2 + 'return TQ_CONST_NOTDEF;')
        out.append('#endif')
    if compare:
        out.append(pad + '}')
    return out


def length_group(group, length, indent):
    """The lookup of names of one length: one name is compared whole;
    several are told apart by the byte at one position first."""
    pad = ' ' * indent
    out = []
    if len(group) == 1:
        e = group[0]
        out += case_body(e, indent, 'memcmp(name, %s, %d) == 0' % (c_string(e.name), length))
        out.append(pad + 'break;')
        return out
    pos = pick_position([e.name for e in group])
    out.append(pad + '/* Names of length %d, told apart by byte %d. */' % (length, pos))
    out.append(pad + 'switch (name[%d]) {' % pos)
    by_byte = {}
    for e in group:
        by_byte.setdefault(e.name[pos], []).append(e)
    for ch in sorted(by_byte):
        out.append(pad + "case '%s':" % ch)
        for e in by_byte[ch]:
            if pos == length - 1:
                cmp = 'memcmp(name, %s, %d) == 0' % (c_string(e.name[:-1]), length - 1)
            else:
                cmp = 'memcmp(name, %s, %d) == 0' % (c_string(e.name), length)
            out += case_body(e, indent + 4, cmp)
        out.append(pad + '    break;')
    out.append(pad + '}')
    out.append(pad + 'break;')
    return out


# A length group of more names than this gets a function of its own.
GROUP_FUNCTION = 5


def gen_lookup(conf, entries):
    func = conf['function']
    has_pv = any(e.kind == 'PV' for e in entries)
    params = 'const char *name, IV *iv_return'
    args = 'name, iv_return'
    if has_pv:
        params += ', const char **pv_return'
        args += ', pv_return'
    out = defaults(entries)
    out.append('#define TQ_CONST_HAS_PV %d' % (1 if has_pv else 0))
    groups = {}
    for e in entries:
        groups.setdefault(len(e.name), []).append(e)
    for length in sorted(groups):
        g = groups[length]
        if len(g) > GROUP_FUNCTION:
            out.append('')
            out.append('static int %s_%d(%s)' % (func, length, params))
            out.append('{')
            out += length_group(g, length, 4)[:-1]
            out.append('    return TQ_CONST_NOTFOUND;')
            out.append('}')
    out.append('')
    out.append('/* Looks up a name of len bytes (not necessarily terminated). */')
    out.append('static int %s(const char *name, STRLEN len, %s)' % (func, params.split(', ', 1)[1]))
    out.append('{')
    if not has_pv:
        out.append('    (void)iv_return;')
    out.append('    switch (len) {')
    for length in sorted(groups):
        g = groups[length]
        out.append('    case %d:' % length)
        if len(g) > GROUP_FUNCTION:
            out.append('        return %s_%d(%s);' % (func, length, args))
        else:
            out += length_group(g, length, 8)
    out.append('    }')
    out.append('    return TQ_CONST_NOTFOUND;')
    out.append('}')
    return out


def mangle(package):
    return package.replace('::', '__')


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    data, output, tmpl_dir = sys.argv[1:]
    conf, includes, entries = parse(data)
    kind = conf['kind']
    body = gen_proxy(conf, entries) if kind == 'proxy' else gen_lookup(conf, entries)
    with open(os.path.join(tmpl_dir, 'constants_%s.tmpl' % kind)) as f:
        tmpl = f.read()
    subs = {
        '@PACKAGE@': conf['package'],
        '@PACKAGE_LEN@': str(len(conf['package'])),
        '@WORD@': conf['word'],
        '@MANGLED@': mangle(conf['package']),
        '@FUNCTION@': conf['function'],
        '@TABLES@': '\n'.join(body),
        '@INCLUDES@': '\n'.join('#include <%s>' % h for h in includes),
    }
    for k, v in subs.items():
        tmpl = tmpl.replace(k, v)
    text = ('/* Generated by tools/gen_constants.py from %s; do not edit. */\n'
            % os.path.basename(data)) + tmpl
    write_if_changed(output, text)


if __name__ == '__main__':
    main()
