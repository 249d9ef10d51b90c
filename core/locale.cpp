/* Locale handling.  At start-up the process takes its locale from the
 * environment (LC_ALL, then the category variables, then LANG); the
 * numeric category is then put back to "C" so that numbers are read and
 * written with "." except where `use locale` switches to the user's
 * numeric locale (Tarq_set_numeric_local) around a formatting or parsing
 * step.  The user's numeric locale name and its radix string are kept;
 * with a "C" or "POSIX" numeric locale the two states are the same. */
#include "tarq/tarq.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

bool TQ_numeric_standard = true;
bool TQ_numeric_local = true;
SV *TQ_numeric_radix_sv = nullptr;
static char *S_numeric_name; /* the user's numeric locale, NULL for "C" */

/* Records the user's numeric locale and its radix (NULL when it is "."). */
static void S_new_numeric(const char *name)
{
    Tarq_safesysfree(S_numeric_name);
    S_numeric_name = NULL;
    if (TQ_numeric_radix_sv) {
        SvREFCNT_dec(TQ_numeric_radix_sv);
        TQ_numeric_radix_sv = NULL;
    }
    if (!name || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0) {
        TQ_numeric_standard = TQ_numeric_local = true;
        return;
    }
    S_numeric_name = Tarq_savepv(name);
    const char *radix = localeconv()->decimal_point;
    if (radix && *radix && strcmp(radix, ".") != 0) {
        TQ_numeric_radix_sv = Tarq_newSVpv(radix, 0);
    }
    TQ_numeric_standard = false;
    TQ_numeric_local = true;
}

/* Switches LC_NUMERIC to "C". */
void Tarq_set_numeric_standard(void)
{
    if (!TQ_numeric_standard) {
        setlocale(LC_NUMERIC, "C");
        TQ_numeric_standard = true;
        TQ_numeric_local = !S_numeric_name;
    }
}

/* Switches LC_NUMERIC to the user's numeric locale. */
void Tarq_set_numeric_local(void)
{
    if (!TQ_numeric_local) {
        setlocale(LC_NUMERIC, S_numeric_name);
        TQ_numeric_standard = !S_numeric_name;
        TQ_numeric_local = true;
    }
}

/* Sets the process locale from the environment.  Returns 1 when that
 * worked, 0 when it failed and "C" is used (with printwarn, a warning on
 * standard error names the settings that failed, unless
 * TARQ_BADLANG is set to 0). */
int Tarq_init_i18nl10n(int printwarn)
{
    int ok = 1;
    const char *set = setlocale(LC_ALL, "");
    if (!set) {
        ok = 0;
        if (printwarn) {
            const char *badlang = getenv("TARQ_BADLANG");
            if (!badlang || atoi(badlang) != 0) {
                const char *lc_all = getenv("LC_ALL");
                const char *lang = getenv("LANG");
                fprintf(stderr, "tarq: warning: Setting locale failed.\n");
                fprintf(stderr, "tarq: warning: Please check that your locale settings:\n");
                fprintf(stderr, "\tLC_ALL = %s%s%s,\n", lc_all ? "\"" : "", lc_all ? lc_all : "(unset)",
                        lc_all ? "\"" : "");
                fprintf(stderr, "\tLANG = %s%s%s\n", lang ? "\"" : "", lang ? lang : "(unset)",
                        lang ? "\"" : "");
                fprintf(stderr, "    are supported and installed on your system.\n");
                fprintf(stderr, "tarq: warning: Falling back to the standard locale (\"C\").\n");
            }
        }
        setlocale(LC_ALL, "C");
    }
    const char *codeset = nl_langinfo(CODESET);
    TQ_utf8locale = codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
    const char *num = setlocale(LC_NUMERIC, NULL);
    S_new_numeric(num);
    if (S_numeric_name) {
        /* Leave the numeric category standard; the user's stays known. */
        setlocale(LC_NUMERIC, "C");
        TQ_numeric_standard = true;
        TQ_numeric_local = false;
    }
    return ok;
}
