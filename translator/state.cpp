// The translator's process-wide state, shared by the lexer, the grammar
// actions, type inference and the code generator (see tqconv.h).
#include "tqconv.h"

int maxfld;
char absmaxfld;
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
htab *symtab, *curarghash;
