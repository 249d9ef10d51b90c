/* The lexer.  So far: the current parser state, the keyword recogniser and
 * the keyword plug-in hook.
 *
 * Tarq_keyword classifies a bare word with a decision tree generated from
 * core/keywords.tbl (keywords_tree.inc): it branches on the word's length,
 * then on one byte at a time, and compares the remaining bytes in one go as
 * soon as a single keyword is left, so a word costs at most as many
 * comparisons as it has bytes plus one, with no hashing.  The code's sign
 * says whether a user sub may override the built-in.  Words of a feature
 * (switch, say, state) are keywords only where the feature is on, unless
 * the caller asks for every keyword. */
#include "tarq/tarq.h"
#include "op.h"

#include <cstring>

parser_state *TQ_parser = NULL;

/* The hint bit saying that the hint hash %^H is in use. */
constexpr U32 S_HINT_LOCALIZE_HH = 0x20000;

Tarq_keyword_plugin_t TQ_keyword_plugin = Tarq_keyword_plugin_standard;

/* The hook's default: declines every word and touches nothing. */
int Tarq_keyword_plugin_standard(char *keyword, STRLEN keyword_len, OP **op_ptr)
{
    (void)keyword;
    (void)keyword_len;
    (void)op_ptr;
    return 0;
}

/* True when the hint hash %^H holds the key "feature_NAME".  Names are at
 * most 15 bytes (the key buffer's room); a longer one is never enabled. */
static bool S_feature_is_enabled(const char *name, STRLEN len)
{
    static const char prefix[] = "feature_";
    char key[sizeof prefix - 1 + 15];
    HV *hinthv = TQ_hintgv ? GvHV(TQ_hintgv) : NULL;

    if (!hinthv || len > sizeof key - (sizeof prefix - 1))
        return false;
    memcpy(key, prefix, sizeof prefix - 1);
    memcpy(key + sizeof prefix - 1, name, len);
    return Tarq_hv_common_key_len(hinthv, key, (I32)(sizeof prefix - 1 + len), HV_FETCH_ISEXISTS, NULL, 0) != NULL;
}

/* A feature-gated word is a keyword only while the hint hash is in use
 * and names its feature. */
static bool S_keyword_feature(const char *feature, STRLEN len)
{
    return (TQ_hints & S_HINT_LOCALIZE_HH) && S_feature_is_enabled(feature, len);
}

/* A word that is one letter away from a keyword and no keyword itself. */
static void S_misspelt_keyword(const char *msg)
{
    Tarq_ck_warner_d(packWARN(WARN_SYNTAX), "%s", msg);
}

/* The keyword code of the len bytes at name (see tarq/parser.h).  Can warn
 * (a misspelt keyword); does not die unless warnings are fatal. */
I32 Tarq_keyword(const char *name, I32 len, bool all_keywords)
{
#include "keywords_tree.inc"
}
