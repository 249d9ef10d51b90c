/* The old dbm interface (one implicit database per process) behind
 * Elmtie, through plain pointers and lengths (odbm.c). */
#ifndef TARQ_ODBM_H
#define TARQ_ODBM_H

#ifdef __cplusplus
extern "C" {
#endif

int tq_odbm_init(const char *file);
int tq_odbm_close(void);
const char *tq_odbm_fetch(const char *key, int klen, int *vlen);
int tq_odbm_store(const char *key, int klen, const char *val, int vlen);
int tq_odbm_delete(const char *key, int klen);
const char *tq_odbm_firstkey(int *klen);
const char *tq_odbm_nextkey(const char *key, int klen, int *nlen);

#ifdef __cplusplus
}
#endif

#endif
