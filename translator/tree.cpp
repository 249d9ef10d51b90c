// The parse tree: one flat store of cells.
//
// A node is a run of consecutive cells: a header (type | operand count << 8)
// and its operands, which are node indexes (0 = absent), except that the
// single operand of a STRING node is its text.  Nodes are never freed.  The
// store has a fixed size: a program that does not fit stops with a message,
// and no cell outside the store is ever written.
#include "tqconv.h"

#include <cstring>

cell ops[OPSMAX];
int mop = 1;
int root, begins, ends;

const char *const opname[90] = {
    "0", "PROG", "JUNK", "HUNKS", "RANGE", "PAT", "HUNK", "PPAREN", "PANDAND", "POROR",
    "PNOT", "CPAREN", "CANDAND", "COROR", "CNOT", "RELOP", "RPAREN", "MATCHOP", "MPAREN",
    "CONCAT", "ASSIGN", "ADD", "SUBTRACT", "MULT", "DIV", "MOD", "POSTINCR", "POSTDECR",
    "PREINCR", "PREDECR", "UMINUS", "UPLUS", "PAREN", "GETLINE", "SPRINTF", "SUBSTR",
    "STRING", "SPLIT", "SNEWLINE", "INDEX", "NUM", "STR", "VAR", "FLD", "NEWLINE", "COMMENT",
    "COMMA", "SEMICOLON", "SCOMMENT", "STATES", "STATE", "PRINT", "PRINTF", "BREAK", "NEXT",
    "EXIT", "CONTINUE", "REDIR", "IF", "WHILE", "FOR", "FORIN", "VFLD", "BLOCK", "REGEX",
    "LENGTH", "LOG", "EXP", "SQRT", "INT", "DO", "POW", "SUB", "GSUB", "MATCH", "USERFUN",
    "USERDEF", "CLOSE", "ATAN2", "SIN", "COS", "RAND", "SRAND", "DELETE", "SYSTEM", "COND",
    "RETURN", "DEFINED", "STAR", "89",
};
static_assert(sizeof opname / sizeof opname[0] == 90);

// Reserves a node of n operands and writes its header; dies when the store
// would be full (cells 1 to OPSMAX - 2 are usable).
static int S_alloc(int type, int n) {
    if (type > 255)
        Myfatal("type > 255 (%d)\n", type);
    int retval = mop;
    if (mop + n + 1 > OPSMAX - 1)
        Myfatal("Recompile tqconv with larger OPSMAX\n");
    mop += n + 1;
    ops[retval].ival = type | (n << 8);
    return retval;
}

int oper0(int type) { return S_alloc(type, 0); }

int oper1(int type, int a) {
    int r = S_alloc(type, 1);
    ops[r + 1].ival = a;
    return r;
}

int oper2(int type, int a, int b) {
    int r = S_alloc(type, 2);
    ops[r + 1].ival = a;
    ops[r + 2].ival = b;
    return r;
}

int oper3(int type, int a, int b, int c) {
    int r = S_alloc(type, 3);
    ops[r + 1].ival = a;
    ops[r + 2].ival = b;
    ops[r + 3].ival = c;
    return r;
}

int oper4(int type, int a, int b, int c, int d) {
    int r = S_alloc(type, 4);
    ops[r + 1].ival = a;
    ops[r + 2].ival = b;
    ops[r + 3].ival = c;
    ops[r + 4].ival = d;
    return r;
}

int oper5(int type, int a, int b, int c, int d, int e) {
    int r = S_alloc(type, 5);
    ops[r + 1].ival = a;
    ops[r + 2].ival = b;
    ops[r + 3].ival = c;
    ops[r + 4].ival = d;
    ops[r + 5].ival = e;
    return r;
}

// A STRING node holding a private copy of the first len units of text
// (len 0: all of it).
int string(const tchar *text, size_t len) {
    int r = S_alloc(STRING, 1);
    if (!len)
        len = tlen(text);
    tchar *p = (tchar *)safemalloc((len + 1) * sizeof(tchar));
    std::memcpy(p, text, len * sizeof(tchar));
    p[len] = 0;
    ops[r + 1].cval = p;
    return r;
}

// Makes a statement a BLOCK that carries the trailer after its head.
int bl(int statement, int trailer) {
    if (!statement)
        return 0;
    if (node_type(statement) != BLOCK)
        return oper2(BLOCK, statement, trailer);
    if (node_len(statement) >= 2)
        return statement;
    return oper2(BLOCK, ops[statement + 1].ival, trailer);
}

// Records the array named by a STRING node as numerically indexed.
int numary(int node) {
    int dummy;
    strobj *key = walk(0, 0, node, &dummy, 0);
    str_cat(key, u"[]");
    hstore(symtab, key->text, str_make(u"1"));
    str_free(key);
    return node;
}

static void S_dump(int node, int depth) {
    for (int i = 0; i < depth; i++)
        std::fputc(' ', stdout);
    int type = node_type(node);
    if (type == STRING) {
        std::printf("%-5d\"%s\"\n", node, nar(ops[node + 1].cval).c_str());
        return;
    }
    int n = node_len(node);
    std::printf("(%-5d%s %d\n", node, opname[type < 90 ? type : 0], n);
    for (int i = 1; i <= n; i++)
        if (ops[node + i].ival)
            S_dump(ops[node + i].ival, depth + 1);
    for (int i = 0; i < depth; i++)
        std::fputc(' ', stdout);
    std::printf(")\n");
}

// Debugging print of a subtree on standard output.
void dump(int node) {
    if (node)
        S_dump(node, 0);
}
