// tqconv's entry point: the command line, the order of the passes and the
// fixed text that opens every translated program.
//
// The passes are: parse (into the node store), type inference, code
// generation, then the formatter, which tidies the text and writes it.  The
// walks recurse once per tree level and left-leaning lists (statements,
// concatenations) make trees as deep as the node store allows, so the
// translation runs on a thread with a large stack.
#include "tqconv.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>


void tqconv_translate() {
    if (yyparse())
        Myfatal("Translation aborted due to syntax errors.\n");
    int numeric;
    prewalk_handed_arrays(root);
    prewalk(0, 0, root, &numeric);
    prewalk_arrays();
    strobj *body = walk(0, 0, root, &numeric, 0);

    strobj *out = str_make(u"#!/usr/local/bin/tarq");
    str_cat(out, u"\neval 'exec ");
    str_cat(out, u"/usr/local/bin");
    str_cat(out, u"/tarq -S $0 ${1+\"$@\"}'\n    if $running_under_some_shell;\n"
                 u"\t\t\t# this emulates #! processing on NIH machines.\n"
                 u"\t\t\t# (remove #! line above if indigestible)\n\n");
    // FOO=bar arguments set variables; the value is data, never code.
    str_cat(out, assign_args(out) ? u"\n    while $ARGV[0] =~" : u" while $ARGV[0] =~");
    str_cat(out, u" /^([A-Za-z_][A-Za-z_0-9]*)=(.*)/ && shift;\n");
    str_cat(out, u"\t\t\t# process any FOO=bar switches\n\n");
    if (do_opens && opens) {
        str_scat(out, opens);
        str_cat(out, u"\n");
    }
    str_take(out, body);
    fixup(out);
    putlines(out);
    if (!flush_output())
        Myfatal("Can't write the translation: %s\n", std::strerror(errno));
    if (checkers) {
        std::fprintf(stderr,
                     "Please check my work on the %d line%s I've marked with \"#???\".\n",
                     checkers, checkers == 1 ? "" : "s");
        std::fprintf(stderr, "The operation I've selected may be wrong for the operand types.\n");
    }
    tqconv_exit(0);
}

#ifndef TQCONV_NO_MAIN
// (The fuzz target builds this file without the command line below.)

static void *S_translate(void *) { tqconv_translate(); }

static bool S_digits(const char *s) {
    if (!*s)
        return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

int main(int argc, char **argv) {
    tqconv_reset();

    while (argc > 1 && argv[1][0] == '-' && argv[1][1]) {
        const char *a = argv[1];
        if (S_digits(a + 1)) {
            long n = std::strtol(a + 1, nullptr, 10);
            if (std::strlen(a + 1) > 9 || n > FIELD_VARS_MAX)
                Myfatal("Field count %s is larger than %d\n", a + 1, FIELD_VARS_MAX);
            maxfld = int(n);
            absmaxfld = 1;
        } else if (a[1] == 'F') {
            // -F ' ' is the default separator (blanks), as in awk
            fswitch = a[2] == ' ' ? 0 : tchar((unsigned char)a[2]);
        } else if (a[1] == 'n') {
            namelist = savestr_bytes(a + 2);
        } else if (std::strcmp(a, "-o") == 0) {
            old_awk = 1;
        } else if (std::strcmp(a, "--") == 0) {
            argc--, argv++;
            break;
        } else {
            Myfatal("Unrecognized switch: %s\n", a);
        }
        argc--, argv++;
    }
    filename = argc > 1 ? argv[1] : "-";
    if (std::strcmp(filename, "-") == 0) {
        rsfp = stdin;
    } else {
        rsfp = std::fopen(filename, "r");
        if (!rsfp)
            Myfatal("Awk script \"%s\" doesn't seem to exist.\n", filename);
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(1) << 30);
    pthread_t th;
    if (pthread_create(&th, &attr, S_translate, nullptr) != 0)
        S_translate(nullptr);
    pthread_join(th, nullptr);
    return 0;
}
#endif
