// The translator's process-wide state, shared by the lexer, the grammar
// actions, type inference and the code generator (see tqconv.h).
#include "tqconv.h"

#include <cstdlib>

int maxfld;
char absmaxfld;
// Zero means the default separator, which -F ' ' also selects.
tchar fswitch;
tchar *namelist;
char old_awk;
char do_split;
char split_to_array;
char do_chop;
char need_entire;
int saw_FS;
tchar const_FS;
char saw_RS, saw_OFS, saw_ORS;
char saw_line_op;
int saw_getline;
char saw_FNR, saw_argv0, saw_fh;
char lval_field;
char do_opens;
char do_fancy_opens;
char in_begin = 1;
char realexit, exitval;
// A suffix tells symtab entries apart: x is a scalar used as a number, x[] set to 1 a numerically
// indexed array, x{} an array name, f( whether f returns a number. In curarghash, f:0 set to *
// makes f's first argument an array.
htab *symtab, *curarghash;
bool tqconv_embedded;

// Does not return: when embedded, the caller must catch the status, even the 0 that ends a
// successful translation.
void tqconv_exit(int status) {
    if (tqconv_embedded)
        throw tqconv_exit_status{status};
    std::exit(status);
}

void tqconv_reset() {
    // Must precede the hnew calls below, which build the next run's tables.
    if (tqconv_embedded)
        free_all_blocks();
    maxfld = 0;
    absmaxfld = 0;
    fswitch = 0;
    namelist = nullptr;
    old_awk = do_split = split_to_array = do_chop = need_entire = 0;
    saw_FS = 0;
    const_FS = 0;
    saw_RS = saw_OFS = saw_ORS = saw_line_op = 0;
    saw_getline = 0;
    saw_FNR = saw_argv0 = saw_fh = saw_subst = saw_system = 0;
    lval_field = do_opens = do_fancy_opens = 0;
    in_begin = 1;
    realexit = exitval = 0;
    subretnum = checkers = 0;
    arymax = 0;
    opens = subs = curargs = nullptr;
    mop = 1;
    root = begins = ends = 0;
    symtab = hnew();
    curarghash = hnew();
    lexer_reset();
    format_reset();
    prewalk_reset();
}
