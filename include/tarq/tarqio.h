/* Layered I/O.  Every handle of the interpreter is a slot of the process-wide
 * handle table (blocks of 64 pointer-sized slots, slot 0 linking the next
 * block); the slot holds the top record of a stack of layers.  A layer record
 * starts with the head TarqIOBase and behaves as its function table
 * TarqIO_funcs says.  Operations go to the top layer, which calls the layer
 * below (through the handle formed by the address of its `next` field) when it
 * needs to.  Extensions define layers of their own by registering tables with
 * TarqIO_define_layer; the layout below is therefore part of the interface. */
#ifndef TARQ_TARQIO_H
#define TARQ_TARQIO_H

#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>

#include "tarq/types.h"

typedef off_t Off_t;  /* file offsets: 64-bit */
typedef char STDCHAR; /* the byte type of I/O buffers */

/* Layer flags (TarqIOBase.flags). */
#define TARQIO_F_EOF 0x100
#define TARQIO_F_CANWRITE 0x200
#define TARQIO_F_CANREAD 0x400
#define TARQIO_F_ERROR 0x800
#define TARQIO_F_TRUNCATE 0x1000
#define TARQIO_F_APPEND 0x2000
#define TARQIO_F_CRLF 0x4000
#define TARQIO_F_UTF8 0x8000
#define TARQIO_F_UNBUF 0x10000
#define TARQIO_F_WRBUF 0x20000
#define TARQIO_F_RDBUF 0x40000
#define TARQIO_F_LINEBUF 0x80000
#define TARQIO_F_TEMP 0x100000
#define TARQIO_F_OPEN 0x200000
#define TARQIO_F_FASTGETS 0x400000
#define TARQIO_F_TTY 0x800000
#define TARQIO_F_NOTREG 0x1000000

/* Layer kinds (TarqIO_funcs.kind). */
#define TARQIO_K_RAW 0x1
#define TARQIO_K_BUFFERED 0x2
#define TARQIO_K_CAN_CRLF 0x4
#define TARQIO_K_PSEUDO 0x10
#define TARQIO_K_UTF8 0x8000
#define TARQIO_K_DESTRUCT 0x10000
#define TARQIO_K_MULTI_ARG 0x20000

/* Flag bit of TarqIO_fdupopen and the dup slot: duplicate descriptors with
 * dup(2) instead of sharing them. */
#define TARQIO_DUP_CLONE 1
#define TARQIO_DUP_DESCRIPTOR 2

/* Default size of a buffering layer's buffer. */
#define TARQIOBUF_SIZE 4096

/* The common head of every layer record.  `next` comes first, so the address
 * of a record is a handle for the layer below it. */
struct TarqIOBase {
    TarqIOBase *next;    /* layer below, null at the bottom */
    TarqIO_funcs *table; /* the layer's operations */
    U32 flags;           /* TARQIO_F_* */
};

/* Clone parameters of duplication; this build has one interpreter, so the
 * layers only pass the pointer along. */
typedef struct clone_params CLONE_PARAMS;

/* A layer's function table: four header fields, then 24 operations.  A null
 * slot is allowed; the dispatch functions say what happens then. */
struct TarqIO_funcs {
    Size_t table_size;    /* sizeof(TarqIO_funcs): checked by TarqIO_push */
    const char *name;     /* the layer name in specifications */
    Size_t instance_size; /* size of the record; 0 for a pseudo-layer */
    U32 kind;             /* TARQIO_K_* */
    IV (*pushed)(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
    IV (*popped)(TarqIO *f);
    TarqIO *(*open)(TarqIO_funcs *tab, TarqIO_list *layers, IV n, const char *mode, int fd, int imode,
                    int perm, TarqIO *old, int narg, SV **args);
    IV (*binmode)(TarqIO *f);
    SV *(*getarg)(TarqIO *f, CLONE_PARAMS *param, int flags);
    IV (*fileno)(TarqIO *f);
    TarqIO *(*dup)(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags);
    SSize_t (*read)(TarqIO *f, void *vbuf, Size_t count);
    SSize_t (*unread)(TarqIO *f, const void *vbuf, Size_t count);
    SSize_t (*write)(TarqIO *f, const void *vbuf, Size_t count);
    IV (*seek)(TarqIO *f, Off_t offset, int whence);
    Off_t (*tell)(TarqIO *f);
    IV (*close)(TarqIO *f);
    IV (*flush)(TarqIO *f);
    IV (*fill)(TarqIO *f);
    IV (*eof)(TarqIO *f);
    IV (*error)(TarqIO *f);
    void (*clearerr)(TarqIO *f);
    void (*setlinebuf)(TarqIO *f);
    STDCHAR *(*get_base)(TarqIO *f);
    SSize_t (*get_bufsiz)(TarqIO *f);
    STDCHAR *(*get_ptr)(TarqIO *f);
    SSize_t (*get_cnt)(TarqIO *f);
    void (*set_ptrcnt)(TarqIO *f, STDCHAR *ptr, SSize_t cnt);
};

/* One entry of a layer list: a table and its argument (a counted reference;
 * TQ_sv_undef when there is none). */
typedef struct TarqIO_pair {
    TarqIO_funcs *funcs;
    SV *arg;
} TarqIO_pair;

/* A layer list: the parsed form of a layer specification, entry 0 at the
 * bottom of the stack.  Shared by reference count. */
struct TarqIO_list {
    I32 refcount;
    I32 count;
    I32 capacity;
    TarqIO_pair *entries;
};

/* The buffering layer's record ("tarqio", "pending"; crlf, mmap and the
 * encoding layer extend it).  While TARQIO_F_RDBUF is set, bytes from
 * `current` to `end` are unread; while TARQIO_F_WRBUF is set, bytes from
 * `buffer` to `current` are still to be written.  The handle's logical
 * position is `position` + (`current` - `buffer`). */
typedef struct TarqIOBuf {
    TarqIOBase base;
    STDCHAR *buffer;    /* start of the buffer, null until first needed */
    STDCHAR *end;       /* end of the valid data of a read buffer */
    STDCHAR *current;   /* read position, or end of pending output */
    Off_t position;     /* offset below that corresponds to `buffer` */
    Size_t buffer_size; /* capacity; 0 until allocated (then 4096) */
    IV one_word;        /* fallback buffer when allocation yields nothing */
} TarqIOBuf;

/* The CRLF layer's record: `hidden_cr` points at the CR of a CR LF pair shown
 * as LF, or at a CR that ends the buffer; null when there is none. */
typedef struct TarqIOCrlf {
    TarqIOBuf base;
    STDCHAR *hidden_cr;
} TarqIOCrlf;

/* The unix layer's record: a descriptor and the flags it was opened with
 * (-1 when not given). */
typedef struct TarqIOUnix {
    TarqIOBase base;
    int fd;
    int open_flags;
} TarqIOUnix;

/* The stdio layer's record: a stream of the system library. */
typedef struct TarqIOStdio {
    TarqIOBase base;
    FILE *stream;
} TarqIOStdio;

/* The mmap layer's record: a buffering record plus the current mapping and
 * the heap buffer kept for writing and pushed-back bytes. */
typedef struct TarqIOMmap {
    TarqIOBuf base;
    void *map_start;
    SSize_t map_length;
    STDCHAR *saved_buffer;
} TarqIOMmap;

/* Handle helpers: a handle is valid when it and its slot are non-null; the
 * next handle is the address of the top record's `next` field. */
#define TarqIOValid(f) ((f) != NULL && *(f) != NULL)
#define TarqIONext(f) (&(*(f))->next)
#define TarqIOSelf(f, type) ((type *)*(f))

/* ---- process-global state ---- */
TQ_API TarqIO *TQ_tarqio;             /* first block of the handle table */
TQ_API TarqIO_list *TQ_known_layers;  /* registered layers */
TQ_API TarqIO_list *TQ_def_layerlist; /* the default layer list */
TQ_API I32 *TQ_tarqio_fd_refcnt;      /* descriptor reference counts */
TQ_API int TQ_tarqio_fd_refcnt_size;
TQ_API int TQ_tarqio_debug_fd;        /* 0 undecided, -1 none, else the log */
TQ_API int TQ_in_load_module;         /* a layer module is being loaded */
TQ_API IV TQ_mmap_page_size;          /* page size for the mmap layer */

/* ---- the core layer tables ---- */
TQ_API TarqIO_funcs TarqIO_unix;
TQ_API TarqIO_funcs TarqIO_tarqio;
TQ_API TarqIO_funcs TarqIO_stdio;
TQ_API TarqIO_funcs TarqIO_crlf;
TQ_API TarqIO_funcs TarqIO_mmap;
TQ_API TarqIO_funcs TarqIO_pending;
TQ_API TarqIO_funcs TarqIO_raw;
TQ_API TarqIO_funcs TarqIO_utf8;
TQ_API TarqIO_funcs TarqIO_byte;
TQ_API TarqIO_funcs TarqIO_remove;

/* ---- handle table and layer stack ---- */
TQ_API TarqIO *TarqIO_allocate(void);
TQ_API TarqIO *TarqIO_push(TarqIO *f, TarqIO_funcs *tab, const char *mode, SV *arg);
TQ_API void TarqIO_pop(TarqIO *f);
TQ_API AV *TarqIO_get_layers(TarqIO *f);

/* ---- registry ---- */
TQ_API void TarqIO_define_layer(TarqIO_funcs *tab);
TQ_API TarqIO_funcs *TarqIO_find_layer(const char *name, SSize_t len, int load);
TQ_API SV *TarqIO_tab_sv(TarqIO_funcs *tab);
TQ_API void Tarq_boot_core_TarqIO(void);

/* ---- layer lists ---- */
TQ_API TarqIO_list *TarqIO_list_alloc(void);
TQ_API void TarqIO_list_free(TarqIO_list *list);
TQ_API TarqIO_pair *TarqIO_list_push(TarqIO_list *list, TarqIO_funcs *funcs, SV *arg);
TQ_API TarqIO_list *TarqIO_clone_list(TarqIO_list *proto, CLONE_PARAMS *param);
TQ_API SV *TarqIO_arg_fetch(TarqIO_list *av, IV n);
TQ_API TarqIO_funcs *TarqIO_layer_fetch(TarqIO_list *av, IV n, TarqIO_funcs *def);

/* ---- dispatch: each goes to the top layer's slot ---- */
TQ_API SSize_t Tarq_TarqIO_read(TarqIO *f, void *vbuf, Size_t count);
TQ_API SSize_t Tarq_TarqIO_unread(TarqIO *f, const void *vbuf, Size_t count);
TQ_API SSize_t Tarq_TarqIO_write(TarqIO *f, const void *vbuf, Size_t count);
TQ_API int Tarq_TarqIO_seek(TarqIO *f, Off_t offset, int whence);
TQ_API Off_t Tarq_TarqIO_tell(TarqIO *f);
TQ_API int Tarq_TarqIO_fill(TarqIO *f);
TQ_API int Tarq_TarqIO_eof(TarqIO *f);
TQ_API int Tarq_TarqIO_error(TarqIO *f);
TQ_API void Tarq_TarqIO_clearerr(TarqIO *f);
TQ_API void Tarq_TarqIO_setlinebuf(TarqIO *f);
TQ_API int Tarq_TarqIO_fileno(TarqIO *f);
TQ_API STDCHAR *Tarq_TarqIO_get_base(TarqIO *f);
TQ_API SSize_t Tarq_TarqIO_get_bufsiz(TarqIO *f);
TQ_API STDCHAR *Tarq_TarqIO_get_ptr(TarqIO *f);
TQ_API SSize_t Tarq_TarqIO_get_cnt(TarqIO *f);
TQ_API void Tarq_TarqIO_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt);
TQ_API void Tarq_TarqIO_set_cnt(TarqIO *f, SSize_t cnt);
TQ_API int Tarq_TarqIO_flush(TarqIO *f);
TQ_API int Tarq_TarqIO_close(TarqIO *f);

/* ---- queries and duplication ---- */
TQ_API int TarqIO_isutf8(TarqIO *f);
TQ_API int TarqIO_has_base(TarqIO *f);
TQ_API int TarqIO_has_cntptr(TarqIO *f);
TQ_API int TarqIO_canset_cnt(TarqIO *f);
TQ_API int TarqIO_fast_gets(TarqIO *f);
/* Writes count bytes to f when they go into its top layer's buffer at
 * once, without a flush on the way (so no code runs meanwhile): 1 when
 * written, 0 (nothing written) otherwise. */
TQ_API int TarqIO_write_at_once(TarqIO *f, const void *vbuf, Size_t count);
TQ_API TarqIO *TarqIO_fdupopen(TarqIO *f, CLONE_PARAMS *param, int flags);

/* ---- base operations ---- */
TQ_API IV TarqIOBase_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
TQ_API IV TarqIOBase_popped(TarqIO *f);
TQ_API IV TarqIOBase_binmode(TarqIO *f);
TQ_API IV TarqIOBase_fileno(TarqIO *f);
TQ_API SSize_t TarqIOBase_read(TarqIO *f, void *vbuf, Size_t count);
TQ_API SSize_t TarqIOBase_unread(TarqIO *f, const void *vbuf, Size_t count);
TQ_API IV TarqIOBase_close(TarqIO *f);
TQ_API TarqIO *TarqIOBase_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags);
TQ_API IV TarqIOBase_eof(TarqIO *f);
TQ_API IV TarqIOBase_error(TarqIO *f);
TQ_API void TarqIOBase_clearerr(TarqIO *f);
TQ_API void TarqIOBase_setlinebuf(TarqIO *f);
TQ_API IV TarqIOBase_noop_ok(TarqIO *f);
TQ_API IV TarqIOBase_noop_fail(TarqIO *f);
TQ_API void TarqIOBase_flush_linebuf(void);
TQ_API char *TarqIO_modestr(TarqIO *f, char *buf);
TQ_API SV *TarqIO_sv_dup(SV *arg, CLONE_PARAMS *param);

/* ---- descriptor reference counts ---- */
TQ_API void TarqIOUnix_refcnt_inc(int fd);
TQ_API int TarqIOUnix_refcnt_dec(int fd);

/* ---- lifecycle and debug log ---- */
TQ_API void TarqIO_init(void);
TQ_API void TarqIO_destruct(void);
TQ_API void TarqIO_cleanup(void);
TQ_API void TarqIO_teardown(void);
TQ_API void TarqIO_clone(void);
TQ_API void TarqIO_debug(const char *fmt, ...) TQ_PRINTF(1, 2);

/* ---- layer specifications, default layers, opening ---- */
TQ_API int TarqIO_parse_layers(TarqIO_list *av, const char *names);
TQ_API TarqIO_list *TarqIO_default_layers(void);
TQ_API void TarqIO_default_buffer(TarqIO_list *av);
TQ_API TarqIO_funcs *TarqIO_default_layer(I32 n);
TQ_API const char *Tarq_TarqIO_context_layers(const char *mode);
TQ_API TarqIO_funcs *TarqIO_layer_from_ref(SV *sv);
TQ_API TarqIO_list *TarqIO_resolve_layers(const char *layers, const char *mode, int narg, SV **args);
TQ_API TarqIO *TarqIO_openn(const char *layers, const char *mode, int fd, int imode, int perm,
                            TarqIO *f, int narg, SV **args);
TQ_API int TarqIO_apply_layers(TarqIO *f, const char *mode, const char *names);
/* For a layer that calls language code: within the current scope (ENTER
 * ... LEAVE), layer records that are popped (the code closes the handle)
 * are kept until the run loop of the current level reaches its next op,
 * so that the layer can go on with its own record when the code returns;
 * the record is then unlinked (its next is null). */
TQ_API void TarqIO_hold_layers(void);
TQ_API int TarqIO_apply_layera(TarqIO *f, const char *mode, TarqIO_list *layers, IV n, IV max);
TQ_API int TarqIO_binmode(TarqIO *f, int iotype, int mode, const char *names);
TQ_API int TarqIO_intmode2str(int rawmode, char *mode, int *writing);

/* pseudo-layers */
TQ_API IV TarqIOUtf8_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
TQ_API IV TarqIOPop_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
TQ_API IV TarqIORaw_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
TQ_API TarqIO *TarqIORaw_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd,
                              int imode, int perm, TarqIO *old, int narg, SV **args);

/* ---- the buffering layer ---- */
TQ_API IV TarqIOBuf_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
TQ_API IV TarqIOBuf_popped(TarqIO *f);
TQ_API TarqIO *TarqIOBuf_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd,
                              int imode, int perm, TarqIO *f, int narg, SV **args);
TQ_API TarqIO *TarqIOBuf_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags);
TQ_API SSize_t TarqIOBuf_read(TarqIO *f, void *vbuf, Size_t count);
TQ_API SSize_t TarqIOBuf_unread(TarqIO *f, const void *vbuf, Size_t count);
TQ_API SSize_t TarqIOBuf_write(TarqIO *f, const void *vbuf, Size_t count);
TQ_API IV TarqIOBuf_seek(TarqIO *f, Off_t offset, int whence);
TQ_API Off_t TarqIOBuf_tell(TarqIO *f);
TQ_API IV TarqIOBuf_close(TarqIO *f);
TQ_API IV TarqIOBuf_flush(TarqIO *f);
TQ_API IV TarqIOBuf_fill(TarqIO *f);
TQ_API STDCHAR *TarqIOBuf_get_base(TarqIO *f);
TQ_API SSize_t TarqIOBuf_bufsiz(TarqIO *f);
TQ_API STDCHAR *TarqIOBuf_get_ptr(TarqIO *f);
TQ_API SSize_t TarqIOBuf_get_cnt(TarqIO *f);
TQ_API void TarqIOBuf_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt);

/* ---- the pending layer ---- */
TQ_API IV TarqIOPending_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
TQ_API SSize_t TarqIOPending_read(TarqIO *f, void *vbuf, Size_t count);
TQ_API IV TarqIOPending_seek(TarqIO *f, Off_t offset, int whence);
TQ_API IV TarqIOPending_close(TarqIO *f);
TQ_API IV TarqIOPending_flush(TarqIO *f);
TQ_API IV TarqIOPending_fill(TarqIO *f);
TQ_API void TarqIOPending_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt);

/* ---- the CRLF layer ---- */
TQ_API IV TarqIOCrlf_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
TQ_API IV TarqIOCrlf_binmode(TarqIO *f);
TQ_API SSize_t TarqIOCrlf_unread(TarqIO *f, const void *vbuf, Size_t count);
TQ_API SSize_t TarqIOCrlf_write(TarqIO *f, const void *vbuf, Size_t count);
TQ_API IV TarqIOCrlf_flush(TarqIO *f);
TQ_API SSize_t TarqIOCrlf_get_cnt(TarqIO *f);
TQ_API void TarqIOCrlf_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt);

/* ---- the unix layer ---- */
TQ_API int TarqIOUnix_oflags(const char *mode);
TQ_API void TarqIOUnix_setfd(TarqIO *f, int fd, int imode);
TQ_API IV TarqIOUnix_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
TQ_API TarqIO *TarqIOUnix_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd,
                               int imode, int perm, TarqIO *f, int narg, SV **args);
TQ_API IV TarqIOUnix_fileno(TarqIO *f);
TQ_API TarqIO *TarqIOUnix_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags);
TQ_API SSize_t TarqIOUnix_read(TarqIO *f, void *vbuf, Size_t count);
TQ_API SSize_t TarqIOUnix_write(TarqIO *f, const void *vbuf, Size_t count);
TQ_API IV TarqIOUnix_seek(TarqIO *f, Off_t offset, int whence);
TQ_API Off_t TarqIOUnix_tell(TarqIO *f);
TQ_API IV TarqIOUnix_close(TarqIO *f);

/* ---- the stdio layer ---- */
TQ_API char *TarqIOStdio_mode(const char *mode, char *tmode);
TQ_API IV TarqIOStdio_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab);
TQ_API TarqIO *TarqIOStdio_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd,
                                int imode, int perm, TarqIO *f, int narg, SV **args);
TQ_API IV TarqIOStdio_fileno(TarqIO *f);
TQ_API TarqIO *TarqIOStdio_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags);
TQ_API SSize_t TarqIOStdio_read(TarqIO *f, void *vbuf, Size_t count);
TQ_API SSize_t TarqIOStdio_unread(TarqIO *f, const void *vbuf, Size_t count);
TQ_API SSize_t TarqIOStdio_write(TarqIO *f, const void *vbuf, Size_t count);
TQ_API IV TarqIOStdio_seek(TarqIO *f, Off_t offset, int whence);
TQ_API Off_t TarqIOStdio_tell(TarqIO *f);
TQ_API IV TarqIOStdio_close(TarqIO *f);
TQ_API IV TarqIOStdio_flush(TarqIO *f);
TQ_API IV TarqIOStdio_fill(TarqIO *f);
TQ_API IV TarqIOStdio_eof(TarqIO *f);
TQ_API IV TarqIOStdio_error(TarqIO *f);
TQ_API void TarqIOStdio_clearerr(TarqIO *f);
TQ_API void TarqIOStdio_setlinebuf(TarqIO *f);
TQ_API STDCHAR *TarqIOStdio_get_base(TarqIO *f);
TQ_API SSize_t TarqIOStdio_get_bufsiz(TarqIO *f);
TQ_API STDCHAR *TarqIOStdio_get_ptr(TarqIO *f);
TQ_API SSize_t TarqIOStdio_get_cnt(TarqIO *f);
TQ_API TarqIO *TarqIO_importFILE(FILE *stdio, const char *mode);
TQ_API FILE *TarqIO_exportFILE(TarqIO *f, const char *mode);
TQ_API FILE *TarqIO_findFILE(TarqIO *f);
TQ_API void TarqIO_releaseFILE(TarqIO *f, FILE *stdio);

/* ---- the mmap layer ---- */
TQ_API IV TarqIOMmap_map(TarqIO *f);
TQ_API IV TarqIOMmap_unmap(TarqIO *f);
TQ_API STDCHAR *TarqIOMmap_get_base(TarqIO *f);
TQ_API SSize_t TarqIOMmap_unread(TarqIO *f, const void *vbuf, Size_t count);
TQ_API SSize_t TarqIOMmap_write(TarqIO *f, const void *vbuf, Size_t count);
TQ_API IV TarqIOMmap_fill(TarqIO *f);
TQ_API IV TarqIOMmap_flush(TarqIO *f);
TQ_API TarqIO *TarqIOMmap_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags);

/* ---- the standard-I/O-style interface ---- */
TQ_API void TarqIO_stdstreams(void);
TQ_API TarqIO *Tarq_TarqIO_stdin(void);
TQ_API TarqIO *Tarq_TarqIO_stdout(void);
TQ_API TarqIO *Tarq_TarqIO_stderr(void);
TQ_API TarqIO *TarqIO_fdopen(int fd, const char *mode);
TQ_API TarqIO *TarqIO_open(const char *path, const char *mode);
TQ_API TarqIO *TarqIO_reopen(const char *path, const char *mode, TarqIO *f);
TQ_API TarqIO *TarqIO_tmpfile(void);
TQ_API int tarqsio_binmode(FILE *fp, int iotype, int mode);
TQ_API char *TarqIO_getname(TarqIO *f, char *buf) __attribute__((noreturn));
TQ_API int TarqIO_getc(TarqIO *f);
TQ_API int TarqIO_ungetc(TarqIO *f, int ch);
TQ_API int TarqIO_putc(TarqIO *f, int ch);
TQ_API int TarqIO_puts(TarqIO *f, const char *s);
TQ_API void TarqIO_rewind(TarqIO *f);
TQ_API int TarqIO_getpos(TarqIO *f, SV *pos);
TQ_API int TarqIO_setpos(TarqIO *f, SV *pos);
TQ_API SSize_t TarqIO_vprintf(TarqIO *f, const char *fmt, va_list ap);
TQ_API SSize_t TarqIO_printf(TarqIO *f, const char *fmt, ...) TQ_PRINTF(2, 3);
TQ_API SSize_t TarqIO_stdoutf(const char *fmt, ...) TQ_PRINTF(1, 2);
TQ_API int TarqIO_vsprintf(char *s, int n, const char *fmt, va_list ap);
TQ_API int TarqIO_sprintf(char *s, int n, const char *fmt, ...) TQ_PRINTF(3, 4);

#endif
