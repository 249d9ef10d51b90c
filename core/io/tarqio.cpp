/* Layered I/O.
 *
 * A handle is the address of a slot in the handle table, a chain of blocks of
 * 64 pointer-sized slots whose slot 0 links the next block.  A slot holds the
 * top record of a stack of layers; each record begins with TarqIOBase and is
 * driven by its layer's function table.  The dispatch functions (Tarq_TarqIO_*)
 * send an operation to the top layer; a layer that needs the one below uses
 * the address of its own `next` field as the handle of the lower stack, so
 * every operation works at any depth.
 *
 * This file holds the handle table and layer stack, the registry of layers and
 * the layer lists, the parser of layer specifications and the default stack,
 * the open road (TarqIO_openn: the topmost layer of the list that can open
 * opens everything below it, the rest are pushed on top), the pseudo-layers
 * raw/utf8/bytes/pop, the buffering and pending layers, the unix, stdio and
 * mmap bottom layers, the descriptor reference counts that let several layers
 * share one descriptor, and the standard-I/O-style functions.
 *
 * Nothing here keeps an object with a destructor: most functions can die
 * (through a layer of an extension, or a croak of their own) and the frames
 * they leave are skipped by a jump. */
#include "tarq/tarq.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "op.h"
#include "tarqio_graves.h"
#include "toke.h"
#include "pending.h"
#include "scope_inline.h"

/* ------------------------------------------------------------------------
 * Process-global state
 * ------------------------------------------------------------------------ */

constinit TarqIO *TQ_tarqio = nullptr;
constinit TarqIO_list *TQ_known_layers = nullptr;
constinit TarqIO_list *TQ_def_layerlist = nullptr;
constinit I32 *TQ_tarqio_fd_refcnt = nullptr;
constinit int TQ_tarqio_fd_refcnt_size = 0;
constinit int TQ_tarqio_debug_fd = 0;
constinit int TQ_in_load_module = 0;
constinit IV TQ_mmap_page_size = 0; /* set from the system at construction */

/* Slots per block of the handle table; slot 0 links the next block. */
static constexpr int S_BLOCK_SLOTS = 64;

/* Warning category of layer-specification problems. */
static constexpr U32 S_WARN_LAYER = 8;

/* ------------------------------------------------------------------------
 * Small helpers over the value model
 * ------------------------------------------------------------------------ */

static inline SV *S_undef()
{
    return &TQ_sv_undef;
}

/* The argument of entry n, or null when n is outside the list: the open
 * operations are handed indexes computed from other indexes (n - 1), so the
 * internal callers check the range. */
static inline SV *S_arg_at(TarqIO_list *list, IV n)
{
    if (list && n >= 0 && n < list->count)
        return list->entries[n].arg;
    return nullptr;
}

/* The table of entry n, or null when n is outside the list. */
static inline TarqIO_funcs *S_tab_at(TarqIO_list *list, IV n)
{
    if (list && n >= 0 && n < list->count)
        return list->entries[n].funcs;
    return nullptr;
}

static inline const char *S_name(const TarqIOBase *l)
{
    return l && l->table && l->table->name ? l->table->name : "(Null)";
}

/* Issues a layer-category warning when that category is enabled. */
static void S_layer_warn(const char *fmt, ...) TQ_PRINTF(1, 2);
static void S_layer_warn(const char *fmt, ...)
{
    if (!Tarq_ckwarn(S_WARN_LAYER))
        return;
    va_list ap;
    va_start(ap, fmt);
    Tarq_vwarner(S_WARN_LAYER, fmt, &ap);
    va_end(ap);
}

/* ------------------------------------------------------------------------
 * Debug log
 * ------------------------------------------------------------------------ */

/* Decides once whether the debug log is wanted: never under taint checks or
 * in a set-id process, where the environment must not choose a file that
 * the process writes to. */
static void S_debug_open(void)
{
    TQ_tarqio_debug_fd = -1;
    if (TQ_tainting || getuid() != geteuid() || getgid() != getegid())
        return;
    const char *name = getenv("TARQIO_DEBUG");
    if (!name || !*name)
        return;
    int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd == 0) {
        /* 0 means "undecided": move the log off descriptor 0. */
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    TQ_tarqio_debug_fd = fd < 0 ? -1 : fd;
}

/* Writes one line to the debug log, prefixed with the location of the
 * statement being run.  Plain formatting into local storage: the log is
 * written from every layer operation and must neither die nor touch the
 * value arenas.  Failures are ignored. */
void TarqIO_debug(const char *fmt, ...)
{
    if (TQ_tarqio_debug_fd == 0)
        S_debug_open();
    if (TQ_tarqio_debug_fd <= 0)
        return;
    /* The statement's file name is the string of its file glob, when the
     * statement has one. */
    const char *file = "(none)";
    long line = 0;
    if (const COP *cop = TQ_curcop) {
        line = (long)cop->line;
        GV *gv = cop->filegv;
        SV *name = gv && GvGP(gv) ? GvSV(gv) : nullptr;
        if (name && SvPOK(name))
            file = SvPVX(name);
    }
    char buf[1024];
    int off = snprintf(buf, sizeof buf, "%s:%ld ", file, line);
    if (off < 0)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + off, sizeof buf - off, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    size_t len = (size_t)off + (size_t)n;
    if (len >= sizeof buf)
        len = sizeof buf - 1; /* a longer line is cut, not lost */
    ssize_t w = write(TQ_tarqio_debug_fd, buf, len);
    (void)w;
}

/* ------------------------------------------------------------------------
 * Handle table and layer stack
 * ------------------------------------------------------------------------ */

static inline TarqIO *S_block_next(TarqIO *block)
{
    return reinterpret_cast<TarqIO *>(block[0]);
}

/* Returns the first free slot of the table, adding a zero-filled block when
 * every slot is in use.  The slot stays free until a layer is pushed. */
TarqIO *TarqIO_allocate(void)
{
    TarqIO *last = nullptr;
    for (TarqIO *block = TQ_tarqio; block; block = S_block_next(block)) {
        for (int i = 1; i < S_BLOCK_SLOTS; i++)
            if (!block[i])
                return &block[i];
        last = block;
    }
    /* Every slot is taken: chain a new zeroed block behind the last one. */
    TarqIO *block = (TarqIO *)Tarq_safesyscalloc(S_BLOCK_SLOTS, sizeof(TarqIO));
    if (last)
        last[0] = reinterpret_cast<TarqIOBase *>(block);
    else
        TQ_tarqio = block;
    return &block[1];
}

/* Pushes a layer of the given table onto f.  A layer with a record gets a
 * zeroed one linked on top before its pushed runs; a refusing pushed is
 * undone.  Returns f, or null when the push failed.  Dies when the table
 * was built for another layout. */
TarqIO *TarqIO_push(TarqIO *f, TarqIO_funcs *tab, const char *mode, SV *arg)
{
    if (tab->table_size != sizeof(TarqIO_funcs))
        Tarq_croak("Layer does not match this tarq");
    if (tab->instance_size) {
        if (tab->instance_size < sizeof(TarqIOBase))
            Tarq_croak("Layer does not match this tarq");
        if (!f)
            return nullptr;
        /* The record is linked before pushed runs, so that pushed reaches
         * it through f and the layer below through its next field. */
        TarqIOBase *l = (TarqIOBase *)Tarq_safesyscalloc(tab->instance_size, 1);
        l->next = *f;
        l->table = tab;
        *f = l;
        TarqIO_debug("TarqIO_push f=%p %s %s %p\n", (void *)f, tab->name, mode ? mode : "(Null)",
                     (void *)arg);
        if (tab->pushed && tab->pushed(f, mode, arg, tab) != 0) {
            /* (not when pushed ran code that closed the handle: the
             * record is gone from it already) */
            if (*f == l)
                TarqIO_pop(f);
            return nullptr;
        }
    } else if (f) {
        TarqIO_debug("TarqIO_push f=%p %s %s %p\n", (void *)f, tab->name, mode ? mode : "(Null)",
                     (void *)arg);
        if (tab->pushed && tab->pushed(f, mode, arg, tab) != 0)
            return nullptr;
    }
    return f;
}

/* Layer records popped while signal handlers run in the middle of a call
 * on the layers (a handler that closes the handle being read): the frames
 * of that call below the handler still use them, so they are kept,
 * unlinked (next null: the call finds its layer gone), until the run loop
 * of the level that made the call goes on to its next op. */
bool TQ_tarqio_graves;
static TarqIOBase **S_graves;
static size_t S_graves_count, S_graves_room;
static stackinfo *S_graves_level; /* the level of the call that kept them */
static stackinfo *S_call_level;   /* the level of the call whose handlers run */

void TarqIO_hold_layers(void)
{
    SAVEVPTR(S_call_level);
    if (!S_call_level)
        S_call_level = TQ_curstackinfo;
}

static void S_bury(TarqIOBase *l)
{
    if (S_graves_count == S_graves_room) {
        S_graves_room = S_graves_room ? 2 * S_graves_room : 8;
        S_graves = (TarqIOBase **)Tarq_safesysrealloc(S_graves, S_graves_room * sizeof *S_graves);
    }
    l->next = nullptr;
    S_graves[S_graves_count++] = l;
    if (!S_graves_level)
        S_graves_level = S_call_level;
    TQ_tarqio_graves = true;
    Tarq_sig_raise(); /* the run loop's next op frees them when it may */
}

void Tarq_despatch_signals_op(void)
{
    if (TQ_tarqio_graves) {
        /* Free once the level that made the call runs again, or is gone
         * (a die unwound it); not while it waits below a nested level. */
        bool below = false;
        for (stackinfo *si = TQ_curstackinfo ? TQ_curstackinfo->si_prev : nullptr; si; si = si->si_prev)
            if (si == S_graves_level)
                below = true;
        if (!below) {
            for (size_t i = 0; i < S_graves_count; i++)
                Tarq_safesysfree(S_graves[i]);
            S_graves_count = 0;
            S_graves_level = nullptr;
            TQ_tarqio_graves = false;
        }
    }
    if (TQ_sig_pending)
        Tarq_despatch_signals();
    if (TQ_tarqio_graves)
        Tarq_sig_raise();
}

/* Removes the top layer of f unless its popped keeps the record. */
void TarqIO_pop(TarqIO *f)
{
    TarqIOBase *l = f ? *f : nullptr;
    if (!l)
        return;
    TarqIO_debug("TarqIO_pop f=%p %s\n", (void *)f, S_name(l));
    if (l->table && l->table->popped && l->table->popped(f) != 0)
        return;
    *f = l->next;
    if (S_call_level)
        S_bury(l);
    else
        Tarq_safesysfree(l);
}

/* Pops the top layer and makes sure it is gone from the stack.  A popped that
 * keeps its record but leaves it on top would make the loops that empty a
 * stack spin forever; such a record is unlinked (not freed: it is the
 * layer's). */
static void S_pop_surely(TarqIO *f)
{
    TarqIOBase *l = *f;
    TarqIO_pop(f);
    if (*f == l)
        *f = l->next;
}

/* The layers of f from the top down, three elements each: name, argument,
 * flags.  Returns a new array. */
AV *TarqIO_get_layers(TarqIO *f)
{
    AV *av = Tarq_newAV();
    for (TarqIO *l = f; TarqIOValid(l); l = TarqIONext(l)) {
        TarqIO_funcs *tab = (*l)->table;
        const IV flags = (IV)(*l)->flags;
        SV *name = tab && tab->name ? Tarq_newSVpv(tab->name, 0) : SvREFCNT_inc(S_undef());
        SV *arg = tab && tab->getarg ? tab->getarg(l, nullptr, 0) : nullptr;
        if (!arg)
            arg = SvREFCNT_inc(S_undef());
        Tarq_av_push(av, name);
        Tarq_av_push(av, arg);
        Tarq_av_push(av, Tarq_newSViv(flags));
        /* (a getarg that runs code may have closed the handle) */
        if (!TarqIOValid(l))
            break;
    }
    return av;
}

/* A reference to a new integer holding the table's address, blessed into
 * "TarqIO::Layer": how language code holds a layer.  Returns a new
 * reference.  Can die (creating the package). */
SV *TarqIO_tab_sv(TarqIO_funcs *tab)
{
    HV *stash = Tarq_gv_stashpvn("TarqIO::Layer", sizeof("TarqIO::Layer") - 1, GV_ADD);
    SV *sv = Tarq_newRV_noinc(Tarq_newSViv(PTR2IV(tab)));
    (void)Tarq_sv_bless(sv, stash);
    return sv;
}

/* TarqIO::Layer->find(name [, load]): the layer as a mortal object, or
 * undef.  Dies on too few arguments. */
static void S_xs_layer_find(CV *cv)
{
    (void)cv;
    dSP;
    dMARK;
    SSize_t ax = mark - TQ_stack_base + 1;
    SSize_t items = sp - mark;
    if (items < 2)
        Tarq_croak("Usage class->find(name[,load])");
    STRLEN len;
    const char *name = SvPV_const(TQ_stack_base[ax + 1], len);
    int load = items > 2 && SvTRUE(TQ_stack_base[ax + 2]);
    TarqIO_funcs *layer = TarqIO_find_layer(name, (SSize_t)len, load);
    TQ_stack_base[ax] = layer ? Tarq_sv_2mortal(TarqIO_tab_sv(layer)) : &TQ_sv_undef;
    TQ_stack_sp = TQ_stack_base + ax;
}

/* TarqIO::Layer::NoWarnings(message): the warning hook while a layer
 * module loads; the warning only reaches the debug log. */
static void S_xs_layer_nowarnings(CV *cv)
{
    (void)cv;
    dSP;
    dMARK;
    SSize_t ax = mark - TQ_stack_base + 1;
    if (sp - mark >= 1)
        TarqIO_debug("warning:%s\n", SvPV_nolen_const(TQ_stack_base[ax]));
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

/* Registers the two built-ins of the TarqIO::Layer package. */
void Tarq_boot_core_TarqIO(void)
{
    Tarq_newXS("TarqIO::Layer::NoWarnings", S_xs_layer_nowarnings, "tarqio");
    Tarq_newXS("TarqIO::Layer::find", S_xs_layer_find, "tarqio");
}

/* ------------------------------------------------------------------------
 * Layer lists
 * ------------------------------------------------------------------------ */

TarqIO_list *TarqIO_list_alloc(void)
{
    TarqIO_list *list = (TarqIO_list *)Tarq_safesyscalloc(1, sizeof(TarqIO_list));
    list->refcount = 1;
    return list;
}

/* Drops one owner; the last one releases the arguments and the list. */
void TarqIO_list_free(TarqIO_list *list)
{
    if (!list || --list->refcount > 0)
        return;
    for (I32 i = 0; i < list->count; i++)
        SvREFCNT_dec(list->entries[i].arg);
    Tarq_safesysfree(list->entries);
    Tarq_safesysfree(list);
}

/* Appends an entry; the list takes its own reference to the argument (the
 * undefined value stands for none). */
TarqIO_pair *TarqIO_list_push(TarqIO_list *list, TarqIO_funcs *funcs, SV *arg)
{
    if (list->count >= list->capacity) {
        /* Lists are short (a few layers): grow by a fixed step. */
        I32 cap = list->capacity + 8;
        list->entries =
            (TarqIO_pair *)Tarq_safesysrealloc(list->entries, (size_t)cap * sizeof(TarqIO_pair));
        list->capacity = cap;
    }
    TarqIO_pair *p = &list->entries[list->count++];
    p->funcs = funcs;
    p->arg = SvREFCNT_inc(arg ? arg : S_undef());
    return p;
}

/* A new list (count 1) with the same entries; it takes its own references
 * to the arguments. */
TarqIO_list *TarqIO_clone_list(TarqIO_list *proto, CLONE_PARAMS *param)
{
    (void)param;
    if (!proto)
        return nullptr;
    TarqIO_list *list = TarqIO_list_alloc();
    for (I32 i = 0; i < proto->count; i++)
        TarqIO_list_push(list, proto->entries[i].funcs, proto->entries[i].arg);
    return list;
}

/* The argument of entry n (borrowed; no range check). */
SV *TarqIO_arg_fetch(TarqIO_list *av, IV n)
{
    return av->entries[n].arg;
}

/* The table of entry n, or the default when n is out of range.  Dies when
 * there is no default: the caller's index arithmetic went wrong. */
TarqIO_funcs *TarqIO_layer_fetch(TarqIO_list *av, IV n, TarqIO_funcs *def)
{
    if (av && n >= 0 && n < av->count) {
        TarqIO_funcs *tab = av->entries[n].funcs;
        TarqIO_debug("Layer %ld is %s\n", (long)n, tab && tab->name ? tab->name : "(Null)");
        return tab;
    }
    if (!def)
        Tarq_croak("panic: TarqIO layer array corrupt");
    return def;
}

/* ------------------------------------------------------------------------
 * Registry
 * ------------------------------------------------------------------------ */

void TarqIO_define_layer(TarqIO_funcs *tab)
{
    if (!TQ_known_layers)
        TQ_known_layers = TarqIO_list_alloc();
    TarqIO_list_push(TQ_known_layers, tab, nullptr);
    TarqIO_debug("define %s %p\n", tab->name, (void *)tab);
}

/* Whether layer modules can be loaded: only once the main program's
 * compilation has started (the current-subroutine-name value exists from
 * then on), since the loader module is compiled like any other. */
static bool S_can_autoload(void)
{
    return TQ_subname != nullptr;
}

/* Asks the loader module "TarqIO" to define the named layer, as
 * `use TarqIO NAME` would, with the warnings of the layer module swallowed
 * (they go to the debug log through TarqIO::Layer::NoWarnings).  The hook
 * and the recursion count are restored by the scope, also when the load
 * dies. */
static void S_autoload_layer(const char *name, STRLEN len)
{
    TarqIO_debug("Loading layer %.*s\n", (int)len, name);
    ENTER;
    SAVEINT(TQ_in_load_module);
    if (CV *hook = Tarq_get_cv("TarqIO::Layer::NoWarnings", 0)) {
        SAVEGENERICSV(TQ_warnhook);
        TQ_warnhook = SvREFCNT_inc((SV *)hook);
    }
    TQ_in_load_module++;
    Tarq_load_module(0, Tarq_newSVpvn("TarqIO", 6), nullptr, Tarq_newSVpvn(name, len), (SV *)nullptr);
    TQ_in_load_module--;
    LEAVE;
}

/* Finds a registered layer by name; names match in full.  With load set and
 * a running compilation, asks the layer loader module to define it. */
TarqIO_funcs *TarqIO_find_layer(const char *name, SSize_t len, int load)
{
    if (len <= 0)
        len = (SSize_t)strlen(name);
    if (TQ_known_layers) {
        for (I32 i = 0; i < TQ_known_layers->count; i++) {
            TarqIO_funcs *f = TQ_known_layers->entries[i].funcs;
            if (f->name && strncmp(f->name, name, (size_t)len) == 0 && f->name[len] == '\0') {
                TarqIO_debug("%.*s => %p\n", (int)len, name, (void *)f);
                return f;
            }
        }
    }
    if (load && S_can_autoload() && TQ_def_layerlist && TQ_def_layerlist->count >= 2) {
        if (TQ_in_load_module)
            Tarq_croak("Recursive call to Tarq_load_module in TarqIO_find_layer");
        S_autoload_layer(name, (STRLEN)len);
        return TarqIO_find_layer(name, len, 0);
    }
    TarqIO_debug("Cannot find %.*s\n", (int)len, name);
    return nullptr;
}

/* ------------------------------------------------------------------------
 * Dispatch
 * ------------------------------------------------------------------------ */

static inline TarqIO_funcs *S_top_tab(TarqIO *f)
{
    return (*f)->table;
}

/* The dispatch functions: each sends the operation to the top layer's slot,
 * falls back on the base operation or fails with EINVAL when the slot is
 * empty, and fails with EBADF on an invalid handle.  They can die only
 * where a layer's operation can (layers of extensions run language code). */
SSize_t Tarq_TarqIO_read(TarqIO *f, void *vbuf, Size_t count)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    return tab && tab->read ? tab->read(f, vbuf, count) : TarqIOBase_read(f, vbuf, count);
}

SSize_t Tarq_TarqIO_unread(TarqIO *f, const void *vbuf, Size_t count)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    return tab && tab->unread ? tab->unread(f, vbuf, count) : TarqIOBase_unread(f, vbuf, count);
}

/* Calls the top layer's operation in slot Op with the handle and args:
 * fail with EBADF on a closed handle, EINVAL when the layer lacks the
 * operation.  Returns what the operation returns, or fail. */
template <auto Op, typename F, typename... A>
static inline auto S_call_top(TarqIO *f, F fail, A... args)
    -> decltype((static_cast<TarqIO_funcs *>(nullptr)->*Op)(f, args...))
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return fail;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    if (tab && tab->*Op)
        return (tab->*Op)(f, args...);
    errno = EINVAL;
    return fail;
}

SSize_t Tarq_TarqIO_write(TarqIO *f, const void *vbuf, Size_t count)
{
    return S_call_top<&TarqIO_funcs::write>(f, -1, vbuf, count);
}

int Tarq_TarqIO_seek(TarqIO *f, Off_t offset, int whence)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    if (tab && tab->seek)
        return (int)tab->seek(f, offset, whence);
    errno = EINVAL;
    return -1;
}

Off_t Tarq_TarqIO_tell(TarqIO *f)
{
    return S_call_top<&TarqIO_funcs::tell>(f, -1);
}

int Tarq_TarqIO_fill(TarqIO *f)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    if (tab && tab->fill)
        return (int)tab->fill(f);
    errno = EINVAL;
    return -1;
}

int Tarq_TarqIO_eof(TarqIO *f)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    return (int)(tab && tab->eof ? tab->eof(f) : TarqIOBase_eof(f));
}

int Tarq_TarqIO_error(TarqIO *f)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    return (int)(tab && tab->error ? tab->error(f) : TarqIOBase_error(f));
}

void Tarq_TarqIO_clearerr(TarqIO *f)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    if (tab && tab->clearerr)
        tab->clearerr(f);
    else
        TarqIOBase_clearerr(f);
}

void Tarq_TarqIO_setlinebuf(TarqIO *f)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    if (tab && tab->setlinebuf)
        tab->setlinebuf(f);
    else
        TarqIOBase_setlinebuf(f);
}

int Tarq_TarqIO_fileno(TarqIO *f)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    return (int)(tab && tab->fileno ? tab->fileno(f) : TarqIOBase_fileno(f));
}

STDCHAR *Tarq_TarqIO_get_base(TarqIO *f)
{
    return S_call_top<&TarqIO_funcs::get_base>(f, nullptr);
}

SSize_t Tarq_TarqIO_get_bufsiz(TarqIO *f)
{
    return S_call_top<&TarqIO_funcs::get_bufsiz>(f, -1);
}

STDCHAR *Tarq_TarqIO_get_ptr(TarqIO *f)
{
    return S_call_top<&TarqIO_funcs::get_ptr>(f, nullptr);
}

SSize_t Tarq_TarqIO_get_cnt(TarqIO *f)
{
    return S_call_top<&TarqIO_funcs::get_cnt>(f, -1);
}

void Tarq_TarqIO_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    if (tab && tab->set_ptrcnt)
        tab->set_ptrcnt(f, ptr, cnt);
    else
        errno = EINVAL;
}

void Tarq_TarqIO_set_cnt(TarqIO *f, SSize_t cnt)
{
    Tarq_TarqIO_set_ptrcnt(f, nullptr, cnt);
}

/* Flushes one handle, or with null every open handle (one failure makes the
 * result -1 without stopping the walk). */
int Tarq_TarqIO_flush(TarqIO *f)
{
    if (f) {
        if (!*f) {
            TarqIO_debug("Cannot flush f=%p\n", (void *)f);
            errno = EBADF;
            return -1;
        }
        TarqIO_funcs *tab = S_top_tab(f);
        return tab && tab->flush ? (int)tab->flush(f) : 0;
    }
    int code = 0;
    for (TarqIO *block = TQ_tarqio; block; block = S_block_next(block))
        for (int i = 1; i < S_BLOCK_SLOTS; i++)
            if (block[i] && Tarq_TarqIO_flush(&block[i]) != 0)
                code = -1;
    return code;
}

/* Closes the stack of f and pops every layer, which frees the slot. */
int Tarq_TarqIO_close(TarqIO *f)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    TarqIO_funcs *tab = S_top_tab(f);
    int code = (int)(tab && tab->close ? tab->close(f) : TarqIOBase_close(f));
    while (*f)
        S_pop_surely(f);
    return code;
}

/* ------------------------------------------------------------------------
 * Queries and duplication
 * ------------------------------------------------------------------------ */

int TarqIO_isutf8(TarqIO *f)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    return ((*f)->flags & TARQIO_F_UTF8) != 0;
}

/* What the top layer offers the record reader; false for an invalid
 * handle. */
int TarqIO_has_base(TarqIO *f)
{
    return TarqIOValid(f) && S_top_tab(f) && S_top_tab(f)->get_base;
}

int TarqIO_has_cntptr(TarqIO *f)
{
    return TarqIOValid(f) && S_top_tab(f) && S_top_tab(f)->get_ptr && S_top_tab(f)->get_cnt;
}

int TarqIO_canset_cnt(TarqIO *f)
{
    return TarqIOValid(f) && S_top_tab(f) && S_top_tab(f)->set_ptrcnt;
}

int TarqIO_fast_gets(TarqIO *f)
{
    return TarqIOValid(f) && ((*f)->flags & TARQIO_F_FASTGETS) && S_top_tab(f) &&
           S_top_tab(f)->set_ptrcnt;
}

/* Copies the stack of f into a fresh slot.  A copy that fails half-way is
 * closed again, so no layer (and no descriptor count) is left behind in the
 * new slot. */
TarqIO *TarqIO_fdupopen(TarqIO *f, CLONE_PARAMS *param, int flags)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return nullptr;
    }
    TarqIO_debug("fdupopen f=%p param=%p\n", (void *)f, (void *)param);
    TarqIO_funcs *tab = S_top_tab(f);
    TarqIO *n = TarqIO_allocate();
    TarqIO *r = tab && tab->dup ? tab->dup(n, f, param, flags) : TarqIOBase_dup(n, f, param, flags);
    if (!r && *n)
        Tarq_TarqIO_close(n);
    return r;
}

/* ------------------------------------------------------------------------
 * Base operations
 * ------------------------------------------------------------------------ */

/* Sets the access flags of the top layer from a mode text, or copies them
 * from the layer below without one. */
IV TarqIOBase_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    (void)arg;
    TarqIOBase *l = *f;
    if (!tab)
        tab = l->table;
    l->flags &= ~(TARQIO_F_CANREAD | TARQIO_F_CANWRITE | TARQIO_F_TRUNCATE | TARQIO_F_APPEND);
    if (tab && tab->set_ptrcnt)
        l->flags |= TARQIO_F_FASTGETS;
    if (mode) {
        if (*mode == 'I' || *mode == '#')
            mode++;
        switch (*mode++) {
        case 'r':
            l->flags |= TARQIO_F_CANREAD;
            break;
        case 'a':
            l->flags |= TARQIO_F_APPEND | TARQIO_F_CANWRITE;
            break;
        case 'w':
            l->flags |= TARQIO_F_TRUNCATE | TARQIO_F_CANWRITE;
            break;
        default:
            errno = EINVAL;
            return -1;
        }
        while (*mode) {
            switch (*mode++) {
            case '+':
                l->flags |= TARQIO_F_CANREAD | TARQIO_F_CANWRITE;
                break;
            case 'b':
                l->flags &= ~TARQIO_F_CRLF;
                break;
            case 't':
                l->flags |= TARQIO_F_CRLF;
                break;
            default:
                errno = EINVAL;
                return -1;
            }
        }
    } else if (l->next) {
        l->flags |= l->next->flags &
                    (TARQIO_F_CANREAD | TARQIO_F_CANWRITE | TARQIO_F_TRUNCATE | TARQIO_F_APPEND);
    }
    return 0;
}

IV TarqIOBase_popped(TarqIO *f)
{
    (void)f;
    return 0;
}

/* Makes a layer pass bytes untranslated: a raw-capable layer stays and
 * loses its utf8 flag, any other layer is popped. */
IV TarqIOBase_binmode(TarqIO *f)
{
    if (!TarqIOValid(f))
        return -1;
    if (S_top_tab(f) && (S_top_tab(f)->kind & TARQIO_K_RAW))
        (*f)->flags &= ~TARQIO_F_UTF8;
    else
        TarqIO_pop(f);
    return 0;
}

IV TarqIOBase_fileno(TarqIO *f)
{
    if (!f || !*f)
        return -1;
    TarqIO *n = TarqIONext(f);
    return TarqIOValid(n) ? Tarq_TarqIO_fileno(n) : -1;
}

/* The read of every buffered layer: copies out of the layer's buffer
 * through get_cnt/get_ptr/set_ptrcnt and refills it when it is empty.
 * Returns the number of bytes delivered (0 at end of file). */
/* A bit of the buffering layer's own, beside the documented flags: its
 * pending output failed to go out (see S_output_stuck). */
#define TQ_BUF_F_WRFAIL 0x80000000U

SSize_t TarqIOBase_read(TarqIO *f, void *vbuf, Size_t count)
{
    if (!TarqIOValid(f))
        return 0;
    if (!((*f)->flags & TARQIO_F_CANREAD)) {
        (*f)->flags |= TARQIO_F_ERROR;
        errno = EBADF;
        return 0;
    }
    STDCHAR *buf = (STDCHAR *)vbuf;
    while (count > 0 && TarqIOValid(f)) {
        SSize_t avail = Tarq_TarqIO_get_cnt(f);
        if (avail > 0) {
            SSize_t take = count < (Size_t)avail ? (SSize_t)count : avail;
            STDCHAR *ptr = Tarq_TarqIO_get_ptr(f);
            memmove(buf, ptr, (size_t)take);
            buf += take;
            count -= (Size_t)take;
            Tarq_TarqIO_set_ptrcnt(f, ptr + take, avail - take);
            /* set_ptrcnt may have changed the stack (a pending layer pops
             * itself when emptied): ask again. */
            if (take == avail)
                avail = Tarq_TarqIO_get_cnt(f);
        }
        if (count > 0 && avail <= 0 && Tarq_TarqIO_fill(f) != 0)
            break;
    }
    return buf - (STDCHAR *)vbuf;
}

/* Pushes bytes back by putting a pending layer holding them on top; the
 * layer pops itself once they are consumed. */
SSize_t TarqIOBase_unread(TarqIO *f, const void *vbuf, Size_t count)
{
    if (!TarqIOValid(f) || count == 0)
        return 0;
    Off_t old = Tarq_TarqIO_tell(f);
    if (!TarqIO_push(f, &TarqIO_pending, "r", nullptr))
        return 0;
    TarqIOSelf(f, TarqIOBuf)->position = old;
    return TarqIOBuf_unread(f, vbuf, count);
}

/* Flushes f and closes the first layer below that can close; the layers
 * stay on the stack for Tarq_TarqIO_close to pop. */
IV TarqIOBase_close(TarqIO *f)
{
    if (!TarqIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    const U32 gone = TARQIO_F_CANREAD | TARQIO_F_CANWRITE | TARQIO_F_OPEN;
    IV code = Tarq_TarqIO_flush(f);
    /* A layer's flush that runs code may have closed the handle. */
    if (!TarqIOValid(f))
        return -1;
    (*f)->flags &= ~gone;
    for (TarqIO *n = TarqIONext(f); TarqIOValid(n); n = TarqIONext(n)) {
        TarqIO_funcs *tab = (*n)->table;
        if (tab && tab->close) {
            if (tab->close(n) != 0)
                code = -1;
            break;
        }
        (*n)->flags &= ~gone;
    }
    return code;
}

/* Copies the stack of o into f, bottom layer first, each layer pushed with
 * o's mode and argument.  Returns f or null.  Can die (a layer's getarg or
 * pushed may). */
TarqIO *TarqIOBase_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags)
{
    TarqIO *nexto = TarqIONext(o);
    if (TarqIOValid(nexto)) {
        TarqIO_funcs *tab = (*nexto)->table;
        f = tab && tab->dup ? tab->dup(f, nexto, param, flags) : TarqIOBase_dup(f, nexto, param, flags);
        if (!f)
            return nullptr;
    }
    TarqIO_funcs *self = (*o)->table;
    TarqIO_debug("TarqIOBase_dup %s f=%p o=%p param=%p\n", S_name(*o), (void *)f, (void *)o,
                 (void *)param);
    SV *arg = self->getarg ? self->getarg(o, param, flags) : nullptr;
    char buf[8];
    f = TarqIO_push(f, self, TarqIO_modestr(o, buf), arg);
    if (f && ((*o)->flags & TARQIO_F_UTF8))
        (*f)->flags |= TARQIO_F_UTF8;
    if (arg)
        SvREFCNT_dec(arg);
    return f;
}

/* The flags of this layer; an invalid handle counts as at end and in
 * error. */
IV TarqIOBase_eof(TarqIO *f)
{
    return TarqIOValid(f) ? ((*f)->flags & TARQIO_F_EOF) != 0 : 1;
}

IV TarqIOBase_error(TarqIO *f)
{
    return TarqIOValid(f) ? ((*f)->flags & TARQIO_F_ERROR) != 0 : 1;
}

/* Clears end-of-file and error state here and, through the dispatch, in
 * every layer below. */
void TarqIOBase_clearerr(TarqIO *f)
{
    if (!TarqIOValid(f))
        return;
    (*f)->flags &= ~(TARQIO_F_EOF | TARQIO_F_ERROR | TQ_BUF_F_WRFAIL);
    TarqIO *n = TarqIONext(f);
    if (TarqIOValid(n))
        Tarq_TarqIO_clearerr(n);
}

void TarqIOBase_setlinebuf(TarqIO *f)
{
    if (TarqIOValid(f))
        (*f)->flags |= TARQIO_F_LINEBUF;
}

/* Fillers for slots that must succeed, or fail, doing nothing. */
IV TarqIOBase_noop_ok(TarqIO *f)
{
    (void)f;
    return 0;
}

IV TarqIOBase_noop_fail(TarqIO *f)
{
    (void)f;
    return -1;
}

/* Flushes every line-buffered output handle, so that a prompt is shown
 * before a terminal is read. */
void TarqIOBase_flush_linebuf(void)
{
    const U32 want = TARQIO_F_LINEBUF | TARQIO_F_CANWRITE;
    for (TarqIO *block = TQ_tarqio; block; block = S_block_next(block))
        for (int i = 1; i < S_BLOCK_SLOTS; i++)
            if (block[i] && (block[i]->flags & want) == want)
                Tarq_TarqIO_flush(&block[i]);
}

/* The mode text of the top layer's access flags ("" when invalid). */
char *TarqIO_modestr(TarqIO *f, char *buf)
{
    char *s = buf;
    if (TarqIOValid(f)) {
        U32 flags = (*f)->flags;
        if (flags & TARQIO_F_APPEND) {
            *s++ = 'a';
            if (flags & TARQIO_F_CANREAD)
                *s++ = '+';
        } else if (flags & TARQIO_F_CANREAD) {
            *s++ = 'r';
            if (flags & TARQIO_F_CANWRITE)
                *s++ = '+';
        } else if (flags & TARQIO_F_CANWRITE) {
            *s++ = 'w';
        }
    }
    *s = '\0';
    return buf;
}

/* A new copy of a layer argument (null for null). */
SV *TarqIO_sv_dup(SV *arg, CLONE_PARAMS *param)
{
    (void)param;
    return arg ? Tarq_newSVsv(arg) : nullptr;
}

/* ------------------------------------------------------------------------
 * Descriptor reference counts
 * ------------------------------------------------------------------------ */

/* Grows the count array to the next multiple of 16 above fd.  Uses the
 * system allocator; on failure writes the out-of-memory text straight to the
 * standard-error descriptor and exits. */
static void S_more_refcounted_fds(int fd)
{
    int old = TQ_tarqio_fd_refcnt_size;
    int want = (fd & ~15) + 16;
    TarqIO_debug("More fds - old=%d, need %d, new=%d\n", old, fd, want);
    I32 *p = (I32 *)realloc(TQ_tarqio_fd_refcnt, (size_t)want * sizeof(I32));
    if (!p) {
        int efd = 2;
        if (TQ_tarqio && TarqIOValid(&TQ_tarqio[3])) {
            int sfd = Tarq_TarqIO_fileno(&TQ_tarqio[3]);
            if (sfd >= 0)
                efd = sfd;
        }
        ssize_t w = write(efd, TQ_no_mem, strlen(TQ_no_mem));
        (void)w;
        Tarq_my_exit(1);
    }
    TQ_tarqio_fd_refcnt = p;
    TQ_tarqio_fd_refcnt_size = want;
    TarqIO_debug("Zeroing %p, %d\n", (void *)(p + old), want - old);
    memset(p + old, 0, (size_t)(want - old) * sizeof(I32));
}

/* One more layer uses fd.  Dies on a negative descriptor or a count that
 * is not positive afterwards. */
void TarqIOUnix_refcnt_inc(int fd)
{
    if (fd < 0)
        Tarq_croak("refcnt_inc: fd %d < 0\n", fd);
    if (fd >= TQ_tarqio_fd_refcnt_size)
        S_more_refcounted_fds(fd);
    I32 cnt = ++TQ_tarqio_fd_refcnt[fd];
    if (cnt <= 0)
        Tarq_croak("refcnt_inc: fd %d: %d <= 0\n", fd, (int)cnt);
    TarqIO_debug("refcnt_inc: fd %d refcnt=%d\n", fd, (int)cnt);
}

/* One layer less uses fd; returns the new count (the caller closes the
 * descriptor at 0).  Dies on counts that do not add up. */
int TarqIOUnix_refcnt_dec(int fd)
{
    if (fd < 0)
        Tarq_croak("refcnt_dec: fd %d < 0\n", fd);
    if (fd >= TQ_tarqio_fd_refcnt_size)
        Tarq_croak("refcnt_dec: fd %d >= refcnt_size %d\n", fd, TQ_tarqio_fd_refcnt_size);
    I32 cnt = TQ_tarqio_fd_refcnt[fd];
    if (cnt <= 0)
        Tarq_croak("refcnt_dec: fd %d: %d <= 0\n", fd, (int)cnt);
    cnt = --TQ_tarqio_fd_refcnt[fd];
    TarqIO_debug("refcnt_dec: fd %d refcnt=%d\n", fd, (int)cnt);
    return cnt;
}

/* ------------------------------------------------------------------------
 * Lifecycle
 * ------------------------------------------------------------------------ */

/* Start-up and cloning have nothing to do in this single-interpreter
 * build. */
void TarqIO_init(void)
{
}

void TarqIO_clone(void)
{
}

/* Pops the layers whose operations run language code while that code can
 * still run: every layer of a destructing kind, at any depth. */
void TarqIO_destruct(void)
{
    for (TarqIO *block = TQ_tarqio; block; block = S_block_next(block)) {
        for (int i = 1; i < S_BLOCK_SLOTS; i++) {
            TarqIO *x = &block[i];
            while (*x) {
                TarqIOBase *l = *x;
                if (l->table && (l->table->kind & TARQIO_K_DESTRUCT)) {
                    TarqIO_debug("Destruct popping %s\n", S_name(l));
                    Tarq_TarqIO_flush(x);
                    S_pop_surely(x);
                } else {
                    x = TarqIONext(x);
                }
            }
        }
    }
}

/* Closes every handle of a block chain, last block first and slot 63 down
 * to 1 within a block, and frees the blocks. */
static void S_cleantable(TarqIO *block)
{
    if (!block)
        return;
    S_cleantable(S_block_next(block));
    for (int i = S_BLOCK_SLOTS - 1; i > 0; i--)
        if (block[i])
            Tarq_TarqIO_close(&block[i]);
    Tarq_safesysfree(block);
}

/* Closes every handle and frees the table and the layer lists.  The
 * standard descriptors stay open: their counts are raised around the
 * closes so that the last close of them does not reach close(2). */
void TarqIO_cleanup(void)
{
    TarqIO_debug("Cleanup layers\n");
    for (int fd = 0; fd < 3; fd++)
        TarqIOUnix_refcnt_inc(fd);
    /* Closing a handle may write (a flush) and log; the table stays
     * reachable until every handle is closed. */
    TarqIO *table = TQ_tarqio;
    S_cleantable(table);
    TQ_tarqio = nullptr;
    for (int fd = 0; fd < 3; fd++)
        TarqIOUnix_refcnt_dec(fd);
    TarqIO_list_free(TQ_known_layers);
    TQ_known_layers = nullptr;
    TarqIO_list_free(TQ_def_layerlist);
    TQ_def_layerlist = nullptr;
}

/* Frees the descriptor count array at the very end of the process's use
 * of the interpreter. */
void TarqIO_teardown(void)
{
    if (TQ_tarqio_fd_refcnt_size) {
        free(TQ_tarqio_fd_refcnt);
        TQ_tarqio_fd_refcnt = nullptr;
        TQ_tarqio_fd_refcnt_size = 0;
    }
}

/* ------------------------------------------------------------------------
 * Layer specifications
 * ------------------------------------------------------------------------ */

/* Separators are ':' and the white space tab, newline, form feed, carriage
 * return and space (not vertical tab); names are ASCII words. */
static inline bool S_is_sep(char c)
{
    return c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

static inline bool S_is_word_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static inline bool S_is_word(char c)
{
    return S_is_word_start(c) || (c >= '0' && c <= '9');
}

/* Appends the layers of a specification to the list.  Returns 0, or -1
 * after a warning for a bad separator, an unclosed argument list or an
 * unknown layer; entries appended before the error stay. */
int TarqIO_parse_layers(TarqIO_list *av, const char *names)
{
    if (!names)
        return 0;
    const char *s = names;
    for (;;) {
        while (S_is_sep(*s))
            s++;
        if (!*s)
            return 0;
        if (!S_is_word_start(*s)) {
            char q = *s == '\'' ? '"' : '\'';
            S_layer_warn("Invalid separator character %c%c%c in TarqIO layer specification %s", q, *s,
                         q, s);
            errno = EINVAL;
            return -1;
        }
        const char *e = s;
        while (S_is_word(*e))
            e++;
        SSize_t llen = e - s;
        const char *as = nullptr;
        STRLEN alen = 0;
        if (*e == '(') {
            /* The argument runs to the matching parenthesis; a backslash
             * makes the next character ordinary and stays in the text. */
            int depth = 1;
            as = ++e;
            for (;;) {
                if (*e == '\\' && e[1])
                    e += 2;
                else if (!*e || *e == '\\') {
                    S_layer_warn("Argument list not closed for TarqIO layer \"%.*s\"", (int)strlen(s), s);
                    return -1;
                } else if (*e == '(') {
                    depth++;
                    e++;
                } else if (*e == ')') {
                    if (--depth == 0)
                        break;
                    e++;
                } else {
                    e++;
                }
            }
            alen = (STRLEN)(e - as);
            e++; /* the closing parenthesis */
        }
        TarqIO_funcs *layer = TarqIO_find_layer(s, llen, 1);
        if (!layer) {
            S_layer_warn("Unknown TarqIO layer \"%.*s\"", (int)llen, s);
            return -1;
        }
        if (as) {
            SV *arg = Tarq_newSVpvn(as, alen);
            TarqIO_list_push(av, layer, arg);
            SvREFCNT_dec(arg);
        } else {
            TarqIO_list_push(av, layer, S_undef());
        }
        s = e;
    }
}

/* Appends the default buffering layer: stdio when it offers fast gets,
 * else tarqio. */
void TarqIO_default_buffer(TarqIO_list *av)
{
    TarqIO_funcs *tab = TarqIO_stdio.set_ptrcnt ? &TarqIO_stdio : &TarqIO_tarqio;
    TarqIO_debug("Pushing %s\n", tab->name);
    TarqIO_list_push(av, tab, S_undef());
}

/* The default layer list, built on first demand: the core layers are
 * registered, then unix and either the TARQIO layers or the default
 * buffer.  No reference is added for the caller. */
TarqIO_list *TarqIO_default_layers(void)
{
    if (!TQ_def_layerlist) {
        const char *s = TQ_tainting ? nullptr : getenv("TARQIO");
        TQ_def_layerlist = TarqIO_list_alloc();
        TarqIO_define_layer(&TarqIO_unix);
        TarqIO_define_layer(&TarqIO_raw);
        TarqIO_define_layer(&TarqIO_tarqio);
        TarqIO_define_layer(&TarqIO_stdio);
        TarqIO_define_layer(&TarqIO_crlf);
        TarqIO_define_layer(&TarqIO_mmap);
        TarqIO_define_layer(&TarqIO_utf8);
        TarqIO_define_layer(&TarqIO_remove);
        TarqIO_define_layer(&TarqIO_byte);
        TarqIO_funcs *osl = TarqIO_find_layer("unix", 4, 0);
        TarqIO_list_push(TQ_def_layerlist, osl ? osl : &TarqIO_unix, S_undef());
        if (s)
            (void)TarqIO_parse_layers(TQ_def_layerlist, s);
        else
            TarqIO_default_buffer(TQ_def_layerlist);
    }
    if (TQ_def_layerlist->count < 2)
        TarqIO_default_buffer(TQ_def_layerlist);
    return TQ_def_layerlist;
}

/* Entry n of the default list (negative n counts from its end); stdio when
 * n is out of range. */
TarqIO_funcs *TarqIO_default_layer(I32 n)
{
    TarqIO_list *av = TarqIO_default_layers();
    if (n < 0)
        n += av->count;
    return TarqIO_layer_fetch(av, n, &TarqIO_stdio);
}

/* The layer for a reference given to open in place of a file name. */
TarqIO_funcs *TarqIO_layer_from_ref(SV *sv)
{
    if (SvTYPE(sv) < SVt_PVAV) {
        TarqIO_funcs *f = TarqIO_find_layer("scalar", 6, 1);
        if (!f)
            S_layer_warn("Unknown TarqIO layer \"scalar\"");
        return f;
    }
    switch (SvTYPE(sv)) {
    case SVt_PVAV:
        return TarqIO_find_layer("Array", 5, 0);
    case SVt_PVHV:
        return TarqIO_find_layer("Hash", 4, 0);
    case SVt_PVCV:
        return TarqIO_find_layer("Code", 4, 0);
    default:
        return nullptr;
    }
}

/* The list of layers to open: the default list (or a reference's layer)
 * with the given layer specification or the context layers appended.  Returns a
 * counted list for TarqIO_list_free, or null after a parse error. */
TarqIO_list *TarqIO_resolve_layers(const char *layers, const char *mode, int narg, SV **args)
{
    TarqIO_list *def = TarqIO_default_layers();
    bool shared = true;
    if (!TQ_tarqio)
        TarqIO_stdstreams();
    /* A reference that is not an object opens through the layer of its
     * referent's kind (in-memory files) instead of the default stack. */
    if (narg && args && args[0]) {
        SV *arg = args[0];
        if (SvROK(arg) && !SvOBJECT(SvRV(arg))) {
            TarqIO_funcs *handler = TarqIO_layer_from_ref(SvRV(arg));
            if (handler) {
                def = TarqIO_list_alloc();
                TarqIO_list_push(def, handler, S_undef());
                shared = false;
            }
        }
    }
    if (!layers || !*layers)
        layers = Tarq_TarqIO_context_layers(mode);
    if (layers && *layers) {
        /* The default list is shared by every open: append to a copy. */
        TarqIO_list *av = shared ? TarqIO_clone_list(def, nullptr) : def;
        if (TarqIO_parse_layers(av, layers) == 0)
            return av;
        TarqIO_list_free(av);
        return nullptr;
    }
    if (shared)
        def->refcount++;
    return def;
}

/* Builds the list that reopens f: its current layers, bottom first, each
 * with the argument its getarg reports. */
static TarqIO_list *S_list_of_stack(TarqIO *f)
{
    TarqIO_list *list = TarqIO_list_alloc();
    for (TarqIO *l = f; TarqIOValid(l); l = TarqIONext(l)) {
        TarqIO_funcs *tab = (*l)->table;
        SV *arg = tab && tab->getarg ? tab->getarg(l, nullptr, 0) : nullptr;
        TarqIO_list_push(list, tab, arg);
        if (arg)
            SvREFCNT_dec(arg);
    }
    for (I32 i = 0, j = list->count - 1; i < j; i++, j--) {
        TarqIO_pair t = list->entries[i];
        list->entries[i] = list->entries[j];
        list->entries[j] = t;
    }
    return list;
}

/* The one open entry point.  The topmost layer of the list that can open
 * opens itself and everything below it; the entries above it are pushed
 * afterwards.  Returns the handle or null (errno set).  Dies when a list
 * open meets a layer that takes one argument. */
TarqIO *TarqIO_openn(const char *layers, const char *mode, int fd, int imode, int perm, TarqIO *f,
                     int narg, SV **args)
{
    if (!mode) {
        errno = EINVAL;
        return nullptr;
    }
    if (!f && narg == 1 && args && args[0] == S_undef()) {
        f = TarqIO_tmpfile();
        if (f) {
            if (!layers || !*layers)
                layers = Tarq_TarqIO_context_layers(mode);
            if (layers && *layers)
                (void)TarqIO_apply_layers(f, mode, layers);
        }
        return f;
    }
    /* The arguments may lie on the argument stack, which moves when a
     * layer's module is loaded (its BEGIN blocks run): the layers get a
     * copy of the pointers. */
    SV *argbuf[4];
    if (narg > 0 && args) {
        SV **const copy = narg <= 4 ? argbuf
                                    : (SV **)SvPVX(Tarq_sv_2mortal(Tarq_newSV((STRLEN)narg * sizeof(SV *))));
        Copy(args, copy, narg, SV *);
        args = copy;
    }
    TarqIO_list *layera;
    if (TarqIOValid(f)) {
        /* Output still buffered belongs to the old file: write it out
         * before the layers below are reopened. */
        (void)Tarq_TarqIO_flush(f);
        layera = S_list_of_stack(f);
    } else {
        layera = TarqIO_resolve_layers(layers, mode, narg, args);
        if (!layera)
            return nullptr;
    }
    /* The topmost entry that can open does the opening; pseudo-layers and
     * layers without an open above it are pushed afterwards. */
    IV n = layera->count - 1;
    TarqIO_funcs *tab = nullptr;
    for (; n >= 0; n--) {
        TarqIO_funcs *t = TarqIO_layer_fetch(layera, n, nullptr);
        if (t && t->open) {
            tab = t;
            break;
        }
    }
    if (tab) {
        if (narg > 1 && !(tab->kind & TARQIO_K_MULTI_ARG)) {
            /* Release the list first: the croak does not come back. */
            TarqIO_list_free(layera);
            Tarq_croak("More than one argument to open(,':%s')", tab->name);
        }
        TarqIO_debug("openn(%s,'%s','%s',%d,%x,%o,%p,%d,%p)\n", tab->name, layers ? layers : "(Null)",
                     mode, fd, imode, perm, (void *)f, narg, (void *)args);
        f = tab->open(tab, layera, n, mode, fd, imode, perm, f, narg, args);
        if (f && n + 1 < layera->count &&
            TarqIO_apply_layera(f, mode, layera, n + 1, layera->count) != 0) {
            Tarq_TarqIO_close(f);
            f = nullptr;
        }
    }
    TarqIO_list_free(layera);
    return f;
}

/* Parses a specification and pushes its layers onto f in order. */
int TarqIO_apply_layers(TarqIO *f, const char *mode, const char *names)
{
    if (!f || !names)
        return 0;
    TarqIO_list *layers = TarqIO_list_alloc();
    int code = TarqIO_parse_layers(layers, names);
    if (code == 0)
        code = TarqIO_apply_layera(f, mode, layers, 0, layers->count);
    TarqIO_list_free(layers);
    return code;
}

/* Pushes entries n to max-1 of the list; -1 at the first failed push. */
int TarqIO_apply_layera(TarqIO *f, const char *mode, TarqIO_list *layers, IV n, IV max)
{
    for (IV i = n; i < max; i++) {
        TarqIO_funcs *tab = S_tab_at(layers, i);
        if (tab && !TarqIO_push(f, tab, mode, S_arg_at(layers, i)))
            return -1;
    }
    return 0;
}

/* binmode on a handle: the layers its specification names, or ":raw" without one.
 * Returns true on success. */
int TarqIO_binmode(TarqIO *f, int iotype, int mode, const char *names)
{
    TarqIO_debug("TarqIO_binmode f=%p %s %c %x %s\n", (void *)f, f ? S_name(*f) : "(Null)", iotype,
                 (unsigned)mode, names ? names : "(Null)");
    if (names)
        return TarqIO_apply_layers(f, nullptr, names) == 0;
    return TarqIO_push(f, &TarqIO_raw, nullptr, nullptr) != nullptr;
}

/* The mode text and handle-kind character of a set of open flags. */
int TarqIO_intmode2str(int rawmode, char *mode, int *writing)
{
    int ptype;
    int ix = 0;
    switch (rawmode & O_ACCMODE) {
    case O_RDONLY:
        ptype = '<';
        mode[ix++] = 'r';
        break;
    case O_WRONLY:
        ptype = '>';
        mode[ix++] = (rawmode & O_APPEND) ? 'a' : 'w';
        break;
    default:
        ptype = '+';
        mode[ix++] = (rawmode & O_APPEND) ? 'a' : 'r';
        mode[ix++] = '+';
        break;
    }
    mode[ix] = '\0';
    if (writing)
        *writing = (rawmode & O_ACCMODE) != O_RDONLY;
    return ptype;
}

/* Hint bits of a statement that say the lexical open pragma set default
 * layers for input and for output. */
static constexpr U32 S_HINT_IO_IN = 0x40000;
static constexpr U32 S_HINT_IO_OUT = 0x80000;

/* The layers that the lexical open pragma asks for in the statement being
 * run: the hint key "open<" for input, "open>" for output.  The text is
 * that of a value of the hints chain (a temporary).  Can die only through
 * the hints chain. */
const char *Tarq_TarqIO_context_layers(const char *mode)
{
    const COP *cop = TQ_curcop;
    if (!cop)
        return nullptr;
    bool input = !mode || *mode == 'r';
    if (!(cop->hints & (input ? S_HINT_IO_IN : S_HINT_IO_OUT)))
        return nullptr;
    SV *layers = Tarq_refcounted_he_fetch(cop->hints_hash, nullptr, input ? "open<" : "open>", 5, 0, 0);
    if (!layers || layers == &TQ_sv_placeholder || !SvOK(layers))
        return nullptr;
    return SvPV_nolen(layers);
}

/* ------------------------------------------------------------------------
 * Pseudo-layers
 * ------------------------------------------------------------------------ */

/* ":utf8" marks the top layer's data as UTF-8, ":bytes" unmarks it. */
IV TarqIOUtf8_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    (void)mode;
    (void)arg;
    if (!TarqIOValid(f))
        return -1;
    if (tab->kind & TARQIO_K_UTF8)
        (*f)->flags |= TARQIO_F_UTF8;
    else
        (*f)->flags &= ~TARQIO_F_UTF8;
    return 0;
}

/* ":pop" removes the layer below it. */
IV TarqIOPop_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    (void)mode;
    (void)arg;
    (void)tab;
    if (!TarqIOValid(f))
        return -1;
    Tarq_TarqIO_flush(f);
    TarqIO_pop(f);
    return 0;
}

/* ":raw" asks every layer from the top down to pass bytes untranslated;
 * layers without a binmode are popped.  0 when layers remain. */
IV TarqIORaw_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    (void)mode;
    (void)arg;
    (void)tab;
    if (!TarqIOValid(f))
        return -1;
    Tarq_TarqIO_flush(f);
    /* t walks down the stack; a layer that pops itself (or is popped)
     * leaves t where it is, on the layer that came up. */
    TarqIO *t = f;
    while (*t) {
        TarqIOBase *l = *t;
        if (l->table && l->table->binmode) {
            if (l->table->binmode(t) != 0)
                return -1;
            if (*t == l)
                t = TarqIONext(t);
        } else {
            S_pop_surely(t);
        }
    }
    if (TarqIOValid(f)) {
        TarqIO_debug(":raw f=%p :%s\n", (void *)f, S_name(*f));
        return 0;
    }
    return -1;
}

/* Opening through ":raw" opens the default bottom layer alone. */
TarqIO *TarqIORaw_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd, int imode,
                       int perm, TarqIO *old, int narg, SV **args)
{
    (void)self;
    /* The bottom of the list opens: the default bottom layer, or for an
     * in-memory file (a reference in place of a name) its referent's layer,
     * which the list starts with instead.  The default's bottom would open
     * a file named after the reference and leave the scalar untouched. */
    TarqIO_funcs *tab = S_tab_at(layers, 0);
    if (!tab || !tab->open)
        tab = TarqIO_default_layer(0);
    if (tab && tab->open)
        return tab->open(tab, layers, n - 1, mode, fd, imode, perm, old, narg, args);
    errno = EINVAL;
    return nullptr;
}

/* ------------------------------------------------------------------------
 * The buffering layer
 * ------------------------------------------------------------------------ */

static inline TarqIOBuf *S_buf(TarqIO *f)
{
    return TarqIOSelf(f, TarqIOBuf);
}

/* Frees a buffering record's buffer (never the in-record fallback). */
static void S_buf_release(TarqIOBuf *b)
{
    if (b->buffer && b->buffer != (STDCHAR *)&b->one_word)
        Tarq_safesysfree(b->buffer);
    b->buffer = b->current = b->end = nullptr;
    b->base.flags &= ~(TARQIO_F_RDBUF | TARQIO_F_WRBUF);
}

/* Terminals are line-buffered; the buffer starts at the position of the
 * layer below. */
IV TarqIOBuf_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    TarqIOBuf *b = S_buf(f);
    int fd = Tarq_TarqIO_fileno(f);
    if (fd >= 0 && isatty(fd))
        b->base.flags |= TARQIO_F_LINEBUF | TARQIO_F_TTY;
    if (b->base.next) {
        Off_t posn = Tarq_TarqIO_tell(TarqIONext(f));
        if (posn != (Off_t)-1)
            b->position = posn;
    }
    return TarqIOBase_pushed(f, mode, arg, tab);
}

IV TarqIOBuf_popped(TarqIO *f)
{
    S_buf_release(S_buf(f));
    return 0;
}

/* Opens the layers below (entry n-1 of the list, or the default bottom
 * layer) and pushes this one on top; a reopen reopens the layer below and
 * runs pushed again.  Serves every buffering layer. */
TarqIO *TarqIOBuf_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd, int imode,
                       int perm, TarqIO *f, int narg, SV **args)
{
    if (TarqIOValid(f)) {
        TarqIO *next = TarqIONext(f);
        TarqIO_funcs *tab = S_tab_at(layers, n - 1);
        if (!tab && *next)
            tab = (*next)->table;
        if (tab && tab->open) {
            if (!tab->open(tab, layers, n - 1, mode, fd, imode, perm, next, narg, args))
                return nullptr;
        }
        if (self->pushed && self->pushed(f, mode, S_arg_at(layers, n), self) != 0)
            return nullptr;
        return f;
    }
    /* A new handle: the entry below opens first (recursively down to the
     * descriptor layer), then this layer is pushed on top. */
    TarqIO_funcs *tab = S_tab_at(layers, n - 1);
    if (!tab)
        tab = TarqIO_default_layer(0);
    bool init = mode && *mode == 'I';
    if (!tab || !tab->open) {
        errno = EINVAL;
        return nullptr;
    }
    f = tab->open(tab, layers, n - 1, mode, fd, imode, perm, f, narg, args);
    if (f) {
        if (!TarqIO_push(f, self, mode, S_arg_at(layers, n))) {
            Tarq_TarqIO_close(f);
            return nullptr;
        }
        if (init && Tarq_TarqIO_fileno(f) == 2)
            (*f)->flags |= TARQIO_F_UNBUF;
    }
    return f;
}

/* The copy is a fresh record, so it starts with an empty buffer. */
TarqIO *TarqIOBuf_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags)
{
    return TarqIOBase_dup(f, o, param, flags);
}

/* The buffer, allocated zero-filled on first use (4096 bytes unless the
 * record was given a size); the in-record word serves when an allocator
 * yields nothing.  The fast-gets accessors below allocate it too. */
STDCHAR *TarqIOBuf_get_base(TarqIO *f)
{
    TarqIOBuf *b = S_buf(f);
    if (!b->buffer) {
        if (!b->buffer_size)
            b->buffer_size = TARQIOBUF_SIZE;
        b->buffer = (STDCHAR *)Tarq_safesyscalloc(b->buffer_size, 1);
        if (!b->buffer) {
            b->buffer = (STDCHAR *)&b->one_word;
            b->buffer_size = sizeof(b->one_word);
        }
        b->current = b->end = b->buffer;
    }
    return b->buffer;
}

SSize_t TarqIOBuf_bufsiz(TarqIO *f)
{
    TarqIOBuf *b = S_buf(f);
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    return b->end - b->buffer;
}

STDCHAR *TarqIOBuf_get_ptr(TarqIO *f)
{
    TarqIOBuf *b = S_buf(f);
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    return b->current;
}

SSize_t TarqIOBuf_get_cnt(TarqIO *f)
{
    TarqIOBuf *b = S_buf(f);
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    return (b->base.flags & TARQIO_F_RDBUF) ? b->end - b->current : 0;
}

/* The caller consumed bytes straight from the buffer.  A null pointer (from
 * Tarq_TarqIO_set_cnt) gives only the count still unread, counted back from
 * the end of the data. */
void TarqIOBuf_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt)
{
    TarqIOBuf *b = S_buf(f);
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    if (!ptr) {
        SSize_t have = b->end - b->buffer;
        ptr = b->end - (cnt < 0 ? 0 : cnt > have ? have : cnt);
    }
    b->current = ptr;
    b->base.flags |= TARQIO_F_RDBUF;
}

SSize_t TarqIOBuf_read(TarqIO *f, void *vbuf, Size_t count)
{
    if (!TarqIOValid(f))
        return 0;
    if (!S_buf(f)->current)
        TarqIOBuf_get_base(f);
    return TarqIOBase_read(f, vbuf, count);
}

/* A flush that failed leaves the layer marked in error with its output
 * still pending: such a layer makes no further write(2) until the mark is
 * cleared.  The failure itself is remembered (TQ_BUF_F_WRFAIL): an error
 * mark left by reading (a read from a handle open only for output) does
 * not stop writing, nor keep pending output from going out. */
static inline bool S_output_stuck(const TarqIOBuf *b)
{
    const U32 stuck = TARQIO_F_ERROR | TARQIO_F_WRBUF | TQ_BUF_F_WRFAIL;
    return (b->base.flags & stuck) == stuck;
}

int TarqIO_write_at_once(TarqIO *f, const void *vbuf, Size_t count)
{
    if (!TarqIOValid(f) || (*f)->table->write != TarqIOBuf_write)
        return 0;
    TarqIOBuf *b = S_buf(f);
    const U32 slow = TARQIO_F_CANWRITE | TARQIO_F_RDBUF | TARQIO_F_LINEBUF | TARQIO_F_UNBUF | TARQIO_F_ERROR;
    if ((b->base.flags & slow) != TARQIO_F_CANWRITE || !b->buffer ||
        count >= b->buffer_size - (Size_t)(b->current - b->buffer))
        return 0;
    memcpy(b->current, vbuf, count);
    b->current += count;
    b->base.flags |= TARQIO_F_WRBUF;
    return 1;
}

/* Copies bytes into the write buffer, flushing when it is full and, on a
 * line-buffered handle, right after the last newline of the call.  Returns
 * the bytes accepted (0 when the layer cannot write).  A failed flush ends
 * the call, and a layer whose output is stuck accepts nothing more:
 * writing on to a broken pipe would only raise one SIGPIPE per block. */
SSize_t TarqIOBuf_write(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOBuf *b = S_buf(f);
    const STDCHAR *buf = (const STDCHAR *)vbuf;
    /* The common case of a short write into a plain buffer with room left:
     * nothing to flush before or after the copy. */
    const U32 slow = TARQIO_F_CANWRITE | TARQIO_F_RDBUF | TARQIO_F_LINEBUF | TARQIO_F_UNBUF | TARQIO_F_ERROR;
    if ((b->base.flags & slow) == TARQIO_F_CANWRITE && b->buffer &&
        count < b->buffer_size - (Size_t)(b->current - b->buffer)) {
        memcpy(b->current, buf, count);
        b->current += count;
        b->base.flags |= TARQIO_F_WRBUF;
        return (SSize_t)count;
    }
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    if (!(b->base.flags & TARQIO_F_CANWRITE) || S_output_stuck(b))
        return 0;
    if ((b->base.flags & TARQIO_F_RDBUF) && Tarq_TarqIO_flush(f) != 0)
        return 0;
    const STDCHAR *flushptr = nullptr;
    if (b->base.flags & TARQIO_F_LINEBUF) {
        flushptr = (const STDCHAR *)memrchr(buf, '\n', count);
        if (flushptr)
            flushptr++;
    }
    SSize_t written = 0;
    while (count > 0) {
        /* Each pass fills the room left, cut back to end at the flush
         * point when that comes first. */
        SSize_t avail = (SSize_t)b->buffer_size - (b->current - b->buffer);
        if (count < (Size_t)avail)
            avail = (SSize_t)count;
        if (flushptr > buf && flushptr <= buf + avail)
            avail = flushptr - buf;
        b->base.flags |= TARQIO_F_WRBUF;
        memcpy(b->current, buf, (size_t)avail);
        b->current += avail;
        buf += avail;
        count -= (Size_t)avail;
        written += avail;
        if ((buf == flushptr || b->current == b->buffer + b->buffer_size) && Tarq_TarqIO_flush(f) != 0)
            return written;
    }
    if (b->base.flags & TARQIO_F_UNBUF)
        Tarq_TarqIO_flush(f);
    return written;
}

/* Writes out pending output, or gives unread read-ahead back to the layer
 * below by seeking it; then flushes the layer below.  A lower layer that can
 * seek no more (pipe, terminal) keeps the read buffer untouched. */
IV TarqIOBuf_flush(TarqIO *f)
{
    TarqIOBuf *b = S_buf(f);
    TarqIO *n = TarqIONext(f);
    IV code = 0;
    if (b->base.flags & TARQIO_F_WRBUF) {
        if (S_output_stuck(b))
            return -1;
        STDCHAR *p = b->buffer;
        while (p < b->current) {
            SSize_t count = b->current - p;
            SSize_t done = Tarq_TarqIO_write(n, p, (Size_t)count);
            /* A signal handler that ran during the write may have closed
             * the handle: the buffer went with this layer's pop. */
            if (*f != &b->base) {
                errno = EBADF;
                return -1;
            }
            if (done > 0) {
                p += done;
                b->position += done;
                continue;
            }
            /* 0 is retried, but a layer below that cannot write will never
             * take more: that counts as an error too. */
            if (done < 0 || Tarq_TarqIO_error(n) != 0 || !TarqIOValid(n) ||
                !((*n)->flags & TARQIO_F_CANWRITE)) {
                /* What was not written stays pending, at the start of the
                 * buffer, for a flush after the mark is cleared. */
                b->base.flags |= TARQIO_F_ERROR | TQ_BUF_F_WRFAIL;
                memmove(b->buffer, p, (size_t)count);
                b->current = b->buffer + count;
                return -1;
            }
        }
    } else if (b->base.flags & TARQIO_F_RDBUF) {
        Off_t consumed = b->current - b->buffer;
        b->position += consumed;
        if (b->current < b->end) {
            if (TarqIOValid(n) && Tarq_TarqIO_seek(n, b->position, SEEK_SET) == 0) {
                /* The layer below may have popped itself while seeking. */
                b->position = Tarq_TarqIO_tell(TarqIONext(f));
            } else {
                b->position -= consumed;
                return code;
            }
        }
    }
    b->current = b->end = b->buffer;
    b->base.flags &= ~(TARQIO_F_RDBUF | TARQIO_F_WRBUF | TQ_BUF_F_WRFAIL);
    /* What this layer handed down is lost when the layer below cannot
     * write it out: the handle is in error here too. */
    if (TarqIOValid(n) && Tarq_TarqIO_flush(n) != 0) {
        b->base.flags |= TARQIO_F_ERROR;
        code = -1;
    }
    return code;
}

/* Refills the read buffer with one read from below (or one copy out of a
 * buffered layer below, which is asked to fill at most once), so that
 * interactive input is delivered as soon as it arrives. */
IV TarqIOBuf_fill(TarqIO *f)
{
    TarqIOBuf *b = S_buf(f);
    TarqIO *n = TarqIONext(f);
    if (Tarq_TarqIO_flush(f) != 0)
        return -1;
    if (b->base.flags & TARQIO_F_TTY)
        TarqIOBase_flush_linebuf();
    if (!b->buffer)
        Tarq_TarqIO_get_base(f);
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    b->current = b->end = b->buffer;
    if (!TarqIOValid(n)) {
        b->base.flags |= TARQIO_F_EOF;
        return -1;
    }
    SSize_t avail;
    if (TarqIO_fast_gets(n)) {
        /* A buffered layer below: copy out of its buffer in place of a
         * read, so that its own read-ahead is used first. */
        avail = Tarq_TarqIO_get_cnt(n);
        if (avail <= 0) {
            int r = Tarq_TarqIO_fill(n);
            if (r == 0)
                avail = Tarq_TarqIO_get_cnt(n);
            else if (Tarq_TarqIO_eof(n) && !Tarq_TarqIO_error(n))
                avail = 0;
            else
                avail = r < 0 ? r : -1;
        }
        if (avail > 0) {
            STDCHAR *ptr = Tarq_TarqIO_get_ptr(n);
            SSize_t cnt = avail;
            if (avail > (SSize_t)b->buffer_size)
                avail = (SSize_t)b->buffer_size;
            memcpy(b->buffer, ptr, (size_t)avail);
            Tarq_TarqIO_set_ptrcnt(n, ptr + avail, cnt - avail);
        }
    } else {
        avail = Tarq_TarqIO_read(n, b->buffer, b->buffer_size);
    }
    if (avail <= 0) {
        b->base.flags |= avail == 0 ? TARQIO_F_EOF : TARQIO_F_ERROR;
        return -1;
    }
    b->end = b->buffer + avail;
    b->base.flags |= TARQIO_F_RDBUF;
    return 0;
}

/* Pushes bytes back in front of the read position.  What the buffer has no
 * room for goes into a pending layer on top, read before the rest.  Bytes
 * that are already in place (just read) are not copied. */
SSize_t TarqIOBuf_unread(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOBuf *b = S_buf(f);
    const STDCHAR *buf = (const STDCHAR *)vbuf + count;
    SSize_t unread = 0;
    /* Output that cannot be written out still holds the buffer. */
    if ((b->base.flags & TARQIO_F_WRBUF) && Tarq_TarqIO_flush(f) != 0)
        return 0;
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    /* The room is what lies before the read position: consumed bytes of a
     * read buffer, or a whole idle buffer turned into an empty read buffer
     * that ends at the current position. */
    SSize_t avail;
    if (b->base.flags & TARQIO_F_RDBUF) {
        avail = b->current - b->buffer;
    } else {
        avail = (SSize_t)b->buffer_size;
        b->end = b->current = b->buffer + b->buffer_size;
        b->base.flags |= TARQIO_F_RDBUF;
        b->position -= avail;
    }
    if (avail > 0) {
        if ((SSize_t)count < avail)
            avail = (SSize_t)count;
        b->current -= avail;
        buf -= avail;
        if (buf != b->current)
            memmove(b->current, buf, (size_t)avail);
        count -= (Size_t)avail;
        unread += avail;
        b->base.flags &= ~TARQIO_F_EOF;
    }
    /* The first bytes did not fit: a pending layer on top takes them, and
     * they are read before the ones kept here. */
    if (count > 0)
        unread += TarqIOBase_unread(f, vbuf, count);
    return unread;
}

/* Seeks after writing out or giving back what the buffer holds.  A read
 * buffer that could not be given back (pushed-back bytes before the start of
 * the file) is stale once the layer below has moved, so it is dropped. */
IV TarqIOBuf_seek(TarqIO *f, Off_t offset, int whence)
{
    IV code = Tarq_TarqIO_flush(f);
    if (code != 0)
        return code;
    TarqIOBuf *b = S_buf(f);
    b->base.flags &= ~TARQIO_F_EOF;
    code = Tarq_TarqIO_seek(TarqIONext(f), offset, whence);
    if (code == 0) {
        b->position = Tarq_TarqIO_tell(TarqIONext(f));
        b->current = b->end = b->buffer;
        b->base.flags &= ~TARQIO_F_RDBUF;
    }
    return code;
}

/* The logical position; an append handle with pending output flushes first,
 * since its writes land at the end of the file. */
Off_t TarqIOBuf_tell(TarqIO *f)
{
    TarqIOBuf *b = S_buf(f);
    const U32 both = TARQIO_F_APPEND | TARQIO_F_WRBUF;
    if ((b->base.flags & both) == both) {
        Tarq_TarqIO_flush(f);
        b->position = Tarq_TarqIO_tell(TarqIONext(f));
    }
    Off_t posn = b->position;
    if (b->buffer)
        posn += b->current - b->buffer;
    return posn;
}

/* Closes the layers below after a flush, then releases the buffer. */
IV TarqIOBuf_close(TarqIO *f)
{
    IV code = TarqIOBase_close(f);
    S_buf_release(S_buf(f));
    return code;
}

/* ------------------------------------------------------------------------
 * The pending layer
 * ------------------------------------------------------------------------ */

/* Shows the record reader the same properties as the layer below. */
IV TarqIOPending_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    IV code = TarqIOBase_pushed(f, mode, arg, tab);
    TarqIOBase *l = *f;
    if (l->next) {
        const U32 keep = TARQIO_F_FASTGETS | TARQIO_F_UTF8;
        l->flags = (l->flags & ~keep) | (l->next->flags & keep);
    }
    return code;
}

/* Drops the pushed-back bytes and the pending layer itself. */
IV TarqIOPending_flush(TarqIO *f)
{
    S_buf_release(S_buf(f));
    TarqIO_pop(f);
    return 0;
}

/* Filling, closing and seeking first drop the pending layer (its bytes
 * with it); the operation then goes to the layer now on top. */
IV TarqIOPending_fill(TarqIO *f)
{
    Tarq_TarqIO_flush(f);
    return 0;
}

IV TarqIOPending_close(TarqIO *f)
{
    Tarq_TarqIO_flush(f);
    return Tarq_TarqIO_close(f);
}

IV TarqIOPending_seek(TarqIO *f, Off_t offset, int whence)
{
    Tarq_TarqIO_flush(f);
    return Tarq_TarqIO_seek(f, offset, whence);
}

/* Consuming the last pushed-back byte pops the pending layer. */
void TarqIOPending_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt)
{
    if (cnt <= 0)
        Tarq_TarqIO_flush(f);
    else
        TarqIOBuf_set_ptrcnt(f, ptr, cnt);
}

/* Reads the pushed-back bytes, then the rest from the layer below. */
SSize_t TarqIOPending_read(TarqIO *f, void *vbuf, Size_t count)
{
    TarqIOBase *self = *f;
    SSize_t avail = Tarq_TarqIO_get_cnt(f);
    SSize_t got = 0;
    if ((SSize_t)count < avail)
        avail = (SSize_t)count;
    if (avail > 0) {
        got = TarqIOBuf_read(f, vbuf, (Size_t)avail);
        if (got < 0 || got == (SSize_t)count)
            return got;
    } else if (*f == self) {
        /* Nothing at hand: leave, so that the read below does not come
         * back here. */
        Tarq_TarqIO_flush(f);
    }
    if (got < (SSize_t)count) {
        SSize_t more = Tarq_TarqIO_read(f, (STDCHAR *)vbuf + got, count - (Size_t)got);
        if (more >= 0)
            got += more;
        else if (got == 0)
            got = more;
    }
    return got;
}

/* ------------------------------------------------------------------------
 * The unix layer
 * ------------------------------------------------------------------------ */

static inline TarqIOUnix *S_unix(TarqIO *f)
{
    return TarqIOSelf(f, TarqIOUnix);
}

/* Runs deferred signal handlers between two tries of an interrupted call;
 * false when a handler closed the handle, which the caller must not touch
 * any more. */
static bool S_after_eintr(TarqIO *f, TarqIOBase *self)
{
    if (TQ_sig_pending) {
        /* The layers the handlers pop stay until this call has returned
         * (see S_bury). */
        ENTER;
        TarqIO_hold_layers();
        Tarq_despatch_signals();
        LEAVE;
        if (TQ_tarqio_graves)
            Tarq_sig_raise();
    }
    if (f && *f != self) {
        errno = EBADF;
        return false;
    }
    return true;
}

/* The open flags of a mode text (leading "I" or "#" skipped); -1 with
 * EINVAL for a text that is not a mode. */
int TarqIOUnix_oflags(const char *mode)
{
    int oflags = -1;
    if (*mode == 'I' || *mode == '#')
        mode++;
    switch (*mode) {
    case 'r':
        oflags = O_RDONLY;
        if (*++mode == '+') {
            oflags = O_RDWR;
            mode++;
        }
        break;
    case 'w':
        oflags = O_CREAT | O_TRUNC;
        if (*++mode == '+') {
            oflags |= O_RDWR;
            mode++;
        } else {
            oflags |= O_WRONLY;
        }
        break;
    case 'a':
        oflags = O_CREAT | O_APPEND;
        if (*++mode == '+') {
            oflags |= O_RDWR;
            mode++;
        } else {
            oflags |= O_WRONLY;
        }
        break;
    default:
        break;
    }
    if (oflags != -1 && (*mode == 'b' || *mode == 't'))
        mode++;
    if (oflags == -1 || *mode) {
        errno = EINVAL;
        return -1;
    }
    return oflags;
}

/* Stores the descriptor and counts one more user of it.  Dies on a
 * negative descriptor. */
void TarqIOUnix_setfd(TarqIO *f, int fd, int imode)
{
    TarqIOUnix *s = S_unix(f);
    s->fd = fd;
    s->open_flags = imode;
    TarqIOUnix_refcnt_inc(fd);
}

/* Pushed onto an open handle, the unix layer takes over the descriptor of
 * the layer below. */
IV TarqIOUnix_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    IV code = TarqIOBase_pushed(f, mode, arg, tab);
    if ((*f)->next) {
        TarqIO *n = TarqIONext(f);
        Tarq_TarqIO_flush(n);
        int fd = Tarq_TarqIO_fileno(n);
        if (fd >= 0)
            TarqIOUnix_setfd(f, fd, mode ? TarqIOUnix_oflags(mode) : -1);
    }
    (*f)->flags |= TARQIO_F_OPEN;
    return code;
}

/* Opens a path (or takes a descriptor by number) and pushes the unix layer
 * in a fresh slot, or reuses the closed unix layer of a reopened handle. */
TarqIO *TarqIOUnix_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd, int imode,
                        int perm, TarqIO *f, int narg, SV **args)
{
    /* An in-memory file (a reference in place of a name) has no file to
     * open: the list starts with its referent's layer, which opens it, as
     * this layer would open a file for everything below it.  The name
     * would be the reference's text (SCALAR(0x...)). */
    if (n > 0 && narg > 0 && args && args[0] && SvROK(args[0]) && !SvOBJECT(SvRV(args[0]))) {
        TarqIO_funcs *const bottom = S_tab_at(layers, 0);
        if (bottom && bottom != self && bottom->open && bottom == TarqIO_layer_from_ref(SvRV(args[0])))
            return bottom->open(bottom, layers, 0, mode, fd, imode, perm, f, narg, args);
    }
    bool opened = false;
    if (TarqIOValid(f) && ((*f)->flags & TARQIO_F_OPEN) && (*f)->table && (*f)->table->close)
        (*f)->table->close(f);
    if (narg > 0) {
        /* "#" (sysopen) keeps the caller's flags and permissions; every
         * other mode maps to flags and 0666 (the umask applies). */
        if (*mode == '#') {
            mode++;
        } else {
            imode = TarqIOUnix_oflags(mode);
            perm = 0666;
        }
        fd = -1;
        if (imode != -1) {
            STRLEN len;
            const char *path = SvPV_const(args[0], len);
            /* A name with a NUL inside would open the file named by its
             * first part only. */
            if (memchr(path, '\0', len)) {
                errno = ENOENT;
                return nullptr;
            }
            do {
                fd = open(path, imode, perm);
            } while (fd < 0 && errno == EINTR && S_after_eintr(nullptr, nullptr));
            opened = fd >= 0;
        }
    }
    if (fd < 0)
        return nullptr;
    if (*mode == 'I')
        mode++;
    if (!f)
        f = TarqIO_allocate();
    if (!*f) {
        if (!TarqIO_push(f, self, mode, S_arg_at(layers, n))) {
            if (opened)
                close(fd);
            return nullptr;
        }
    } else {
        /* Reopen: the access flags follow the new mode and the end-of-file
         * and error marks of the old file are gone. */
        (void)TarqIOBase_pushed(f, mode, nullptr, self);
        (*f)->flags &= ~(TARQIO_F_EOF | TARQIO_F_ERROR);
    }
    TarqIOUnix_setfd(f, fd, imode);
    (*f)->flags |= TARQIO_F_OPEN;
    if (*mode == 'a')
        TarqIOUnix_seek(f, 0, SEEK_END);
    return f;
}

IV TarqIOUnix_fileno(TarqIO *f)
{
    return S_unix(f)->fd;
}

/* The copy shares o's descriptor (one more count), or gets a dup(2) of it
 * with TARQIO_DUP_DESCRIPTOR. */
TarqIO *TarqIOUnix_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags)
{
    TarqIOUnix *os = S_unix(o);
    int fd = os->fd;
    if (flags & TARQIO_DUP_DESCRIPTOR) {
        fd = dup(fd);
        if (fd < 0)
            return nullptr;
    }
    if (fd >= 0) {
        TarqIO *r = TarqIOBase_dup(f, o, param, flags);
        if (r) {
            TarqIOUnix_setfd(r, fd, os->open_flags);
            return r;
        }
        if (flags & TARQIO_DUP_DESCRIPTOR)
            close(fd);
    }
    return nullptr;
}

/* read(2), retried after EINTR with the deferred signals dispatched in
 * between.  After end of file nothing is read until clearerr or a seek. */
SSize_t TarqIOUnix_read(TarqIO *f, void *vbuf, Size_t count)
{
    TarqIOUnix *s = S_unix(f);
    if (!(s->base.flags & TARQIO_F_CANREAD) || (s->base.flags & (TARQIO_F_EOF | TARQIO_F_ERROR)))
        return 0;
    for (;;) {
        SSize_t len = read(s->fd, vbuf, count);
        if (len >= 0 || errno != EINTR) {
            if (len < 0) {
                if (errno != EAGAIN)
                    s->base.flags |= TARQIO_F_ERROR;
            } else if (len == 0 && count != 0) {
                s->base.flags |= TARQIO_F_EOF;
                errno = 0;
            }
            return len;
        }
        if (!S_after_eintr(f, &s->base))
            return -1;
    }
}

/* write(2) with the same retry; no check of the access flags here. */
SSize_t TarqIOUnix_write(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOUnix *s = S_unix(f);
    for (;;) {
        SSize_t len = write(s->fd, vbuf, count);
        if (len >= 0 || errno != EINTR) {
            if (len < 0 && errno != EAGAIN)
                s->base.flags |= TARQIO_F_ERROR;
            return len;
        }
        if (!S_after_eintr(f, &s->base))
            return -1;
    }
}

/* lseek(2); a successful seek ends the end-of-file state. */
IV TarqIOUnix_seek(TarqIO *f, Off_t offset, int whence)
{
    TarqIOUnix *s = S_unix(f);
    if (s->base.flags & TARQIO_F_NOTREG) {
        errno = ESPIPE;
        return -1;
    }
    if (lseek(s->fd, offset, whence) == (Off_t)-1)
        return -1;
    s->base.flags &= ~TARQIO_F_EOF;
    return 0;
}

Off_t TarqIOUnix_tell(TarqIO *f)
{
    return lseek(S_unix(f)->fd, 0, SEEK_CUR);
}

/* Releases the descriptor; the last layer using it closes it.  On this
 * system close(2) releases the descriptor even when interrupted, so EINTR
 * is not retried (a retry could only fail, or close a descriptor opened
 * since by a signal handler). */
IV TarqIOUnix_close(TarqIO *f)
{
    TarqIOUnix *s = S_unix(f);
    if (!(s->base.flags & TARQIO_F_OPEN)) {
        errno = EBADF;
        return -1;
    }
    int fd = s->fd;
    if (TarqIOUnix_refcnt_dec(fd) > 0) {
        s->base.flags &= ~TARQIO_F_OPEN;
        return 0;
    }
    if (close(fd) != 0) {
        if (errno != EINTR)
            return -1;
        (void)S_after_eintr(f, &s->base);
    }
    if (*f == &s->base)
        s->base.flags &= ~TARQIO_F_OPEN;
    return 0;
}

/* ------------------------------------------------------------------------
 * The stdio layer
 * ------------------------------------------------------------------------ */

static inline TarqIOStdio *S_stdio(TarqIO *f)
{
    return TarqIOSelf(f, TarqIOStdio);
}

/* A copy of the mode text for fopen/fdopen (which do not know the "I" and
 * "#" markers). */
char *TarqIOStdio_mode(const char *mode, char *tmode)
{
    char *p = tmode;
    if (mode && (*mode == 'I' || *mode == '#'))
        mode++;
    while (mode && *mode && p < tmode + 7)
        *p++ = *mode++;
    *p = '\0';
    return tmode;
}

/* Pushed onto an open handle: a stream on the descriptor below (the layer
 * below gets no more data).  Onto another stdio layer: nothing to do. */
IV TarqIOStdio_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    TarqIO *n = TarqIONext(f);
    if (TarqIOValid(n)) {
        if ((*n)->table == tab) {
            TarqIO_pop(f);
            return 0;
        }
        char tmode[8];
        char lmode[8];
        int fd = Tarq_TarqIO_fileno(n);
        const char *m = mode ? TarqIOStdio_mode(mode, tmode) : TarqIO_modestr(n, lmode);
        FILE *stdio = fd >= 0 ? fdopen(fd, m) : nullptr;
        if (!stdio)
            return -1;
        S_stdio(f)->stream = stdio;
        Tarq_TarqIO_flush(n);
    }
    return TarqIOBase_pushed(f, mode, arg, tab);
}

/* Pushes a stdio layer holding the stream into f (a fresh slot when null)
 * and counts the stream's descriptor. */
static TarqIO *S_stdio_wrap(TarqIO *f, TarqIO_funcs *self, const char *mode, SV *arg, FILE *stdio)
{
    if (!f)
        f = TarqIO_allocate();
    f = TarqIO_push(f, self, mode, arg);
    if (f) {
        S_stdio(f)->stream = stdio;
        TarqIOUnix_refcnt_inc(fileno(stdio));
    }
    return f;
}

TarqIO *TarqIOStdio_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd, int imode,
                         int perm, TarqIO *f, int narg, SV **args)
{
    char tmode[8];
    if (TarqIOValid(f)) {
        if ((*f)->table != self || narg < 1 || !S_stdio(f)->stream) {
            errno = EINVAL;
            return nullptr;
        }
        TarqIOStdio *s = S_stdio(f);
        const char *path = SvPV_nolen_const(args[0]);
        TarqIOUnix_refcnt_dec(fileno(s->stream));
        s->stream = freopen(path, TarqIOStdio_mode(mode, tmode), s->stream);
        if (!s->stream)
            return nullptr;
        TarqIOUnix_refcnt_inc(fileno(s->stream));
        return f;
    }
    if (narg > 0) {
        STRLEN len;
        const char *path = SvPV_const(args[0], len);
        if (memchr(path, '\0', len)) {
            errno = ENOENT;
            return nullptr;
        }
        if (*mode != '#') {
            FILE *stdio = fopen(path, TarqIOStdio_mode(mode, tmode));
            if (!stdio)
                return nullptr;
            TarqIO *r = S_stdio_wrap(f, self, tmode, S_arg_at(layers, n), stdio);
            if (!r)
                fclose(stdio);
            return r;
        }
        fd = open(path, imode, perm);
        mode++;
        if (fd < 0)
            return nullptr;
        FILE *stdio = fdopen(fd, TarqIOStdio_mode(mode, tmode));
        if (!stdio) {
            close(fd);
            return nullptr;
        }
        TarqIO *r = S_stdio_wrap(f, self, tmode, S_arg_at(layers, n), stdio);
        if (!r)
            fclose(stdio);
        return r;
    }
    if (fd >= 0) {
        FILE *stdio = nullptr;
        if (*mode == 'I') {
            mode++;
            switch (fd) {
            case 0:
                stdio = stdin;
                break;
            case 1:
                stdio = stdout;
                break;
            case 2:
                stdio = stderr;
                break;
            default:
                break;
            }
        } else {
            stdio = fdopen(fd, TarqIOStdio_mode(mode, tmode));
        }
        if (stdio)
            return S_stdio_wrap(f, self, mode, S_arg_at(layers, n), stdio);
    }
    return nullptr;
}

IV TarqIOStdio_fileno(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    if (!s) {
        errno = EBADF;
        return -1;
    }
    return fileno(s);
}

/* The copy gets a stream of its own on o's descriptor (or a duplicate). */
TarqIO *TarqIOStdio_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags)
{
    f = TarqIOBase_dup(f, o, param, flags);
    if (f) {
        FILE *stdio = S_stdio(o)->stream;
        if (stdio) {
            int fd = fileno(stdio);
            int dfd = -1;
            char mode[8];
            if (flags & TARQIO_DUP_DESCRIPTOR) {
                dfd = dup(fd);
                if (dfd >= 0)
                    fd = dfd;
            }
            stdio = fdopen(fd, TarqIO_modestr(o, mode));
            if (!stdio && dfd >= 0)
                close(dfd);
        }
        S_stdio(f)->stream = stdio;
        if (stdio)
            TarqIOUnix_refcnt_inc(fileno(stdio));
    }
    return f;
}

/* One byte through getc, more through fread; EINTR is retried with the
 * deferred signals dispatched. */
SSize_t TarqIOStdio_read(TarqIO *f, void *vbuf, Size_t count)
{
    TarqIOBase *self = *f;
    FILE *s = S_stdio(f)->stream;
    if (!s) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        SSize_t got = 0;
        if (count == 1) {
            int ch = getc(s);
            if (ch != EOF) {
                *(STDCHAR *)vbuf = (STDCHAR)ch;
                got = 1;
            }
        } else {
            got = (SSize_t)fread(vbuf, 1, count, s);
        }
        if (got == 0 && ferror(s))
            got = -1;
        if (got >= 0 || errno != EINTR)
            return got;
        clearerr(s);
        errno = 0;
        if (!S_after_eintr(f, self))
            return -1;
    }
}

/* fwrite, retried on EINTR with the deferred signals dispatched. */
SSize_t TarqIOStdio_write(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOBase *self = *f;
    FILE *s = S_stdio(f)->stream;
    if (!s) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        SSize_t got = (SSize_t)fwrite(vbuf, 1, count, s);
        if (got > 0 || count == 0 || !ferror(s) || errno != EINTR)
            return got;
        clearerr(s);
        errno = 0;
        if (!S_after_eintr(f, self))
            return -1;
    }
}

/* Pushes bytes back into the stream's own buffer while ungetc merely steps
 * its pointer back over the same byte; the rest goes to a pending layer. */
SSize_t TarqIOStdio_unread(TarqIO *f, const void *vbuf, Size_t count)
{
    FILE *s = S_stdio(f)->stream;
    const STDCHAR *buf = (const STDCHAR *)vbuf + count;
    SSize_t unread = 0;
    if (s && TarqIO_has_cntptr(f)) {
        while (count > 0) {
            STDCHAR *before = s->_IO_read_ptr;
            int ch = (U8) * (buf - 1);
            if (ungetc(ch, s) != ch)
                break;
            if (before && s->_IO_read_ptr == before - 1 && (U8)*s->_IO_read_ptr == ch) {
                buf--;
                count--;
                unread++;
            } else {
                /* ungetc used its side buffer: take the byte back out. */
                (void)getc(s);
                break;
            }
        }
    }
    if (count > 0)
        unread += TarqIOBase_unread(f, vbuf, count);
    return unread;
}

/* The remaining stdio operations hand the call to the stream. */
IV TarqIOStdio_seek(TarqIO *f, Off_t offset, int whence)
{
    FILE *s = S_stdio(f)->stream;
    if (!s) {
        errno = EBADF;
        return -1;
    }
    return fseeko(s, offset, whence);
}

Off_t TarqIOStdio_tell(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    if (!s) {
        errno = EBADF;
        return -1;
    }
    return ftello(s);
}

/* Frees the stream but keeps the descriptor open when other layers still
 * use it: the descriptor is duplicated around fclose and put back under its
 * own number. */
IV TarqIOStdio_close(TarqIO *f)
{
    TarqIOStdio *st = S_stdio(f);
    FILE *stdio = st->stream;
    if (!stdio) {
        errno = EBADF;
        return -1;
    }
    int fd = fileno(stdio);
    if (fd == -1 || TarqIOUnix_refcnt_dec(fd) == 0) {
        st->stream = nullptr;
        return fclose(stdio);
    }
    if (stdio == stdin)
        return 0;
    if (stdio == stdout || stdio == stderr)
        return fflush(stdio);
    /* fclose always closes the descriptor: keep a duplicate, and put it
     * back under the same number for the layers that still use it. */
    Tarq_TarqIO_flush(f);
    int dupfd = dup(fd);
    st->stream = nullptr;
    int code = fclose(stdio);
    if (dupfd >= 0) {
        dup2(dupfd, fd);
        close(dupfd);
    }
    return code;
}

IV TarqIOStdio_flush(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    if (s && ((*f)->flags & TARQIO_F_CANWRITE))
        return fflush(s);
    return 0;
}

/* Makes the stream's buffer hold data by reading one byte and pushing it
 * back. */
IV TarqIOStdio_fill(TarqIO *f)
{
    TarqIOBase *self = *f;
    FILE *s = S_stdio(f)->stream;
    if (!s) {
        errno = EBADF;
        return -1;
    }
    if (((*f)->flags & TARQIO_F_CANWRITE) && fflush(s) != 0)
        return -1;
    int c;
    for (;;) {
        c = getc(s);
        if (c != EOF)
            break;
        if (!ferror(s) || errno != EINTR)
            return -1;
        clearerr(s);
        if (!S_after_eintr(f, self))
            return -1;
    }
    if (TarqIO_has_cntptr(f)) {
        STDCHAR ch = (STDCHAR)c;
        return TarqIOStdio_unread(f, &ch, 1) == 1 ? 0 : -1;
    }
    return ungetc(c, s) == c ? 0 : -1;
}

IV TarqIOStdio_eof(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    return s ? feof(s) : 1;
}

IV TarqIOStdio_error(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    return s ? ferror(s) : 1;
}

void TarqIOStdio_clearerr(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    if (s)
        clearerr(s);
}

void TarqIOStdio_setlinebuf(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    if (s)
        setlinebuf(s);
}

/* The stream's own buffer, read from glibc's stream record. */
STDCHAR *TarqIOStdio_get_base(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    return s ? s->_IO_read_base : nullptr;
}

SSize_t TarqIOStdio_get_bufsiz(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    return s ? s->_IO_read_end - s->_IO_read_base : -1;
}

STDCHAR *TarqIOStdio_get_ptr(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    return s ? s->_IO_read_ptr : nullptr;
}

SSize_t TarqIOStdio_get_cnt(TarqIO *f)
{
    FILE *s = S_stdio(f)->stream;
    return s ? s->_IO_read_end - s->_IO_read_ptr : -1;
}

/* Wraps a stream of other code in a fresh handle.  Without a mode the
 * descriptor is probed with "r+", "w" and "r" on a duplicate. */
TarqIO *TarqIO_importFILE(FILE *stdio, const char *mode)
{
    if (!stdio)
        return nullptr;
    if (!mode || !*mode) {
        int fd = dup(fileno(stdio));
        if (fd < 0)
            return nullptr;
        static const char *const probes[] = {"r+", "w", "r"};
        FILE *probe = nullptr;
        for (const char *p : probes) {
            probe = fdopen(fd, p);
            if (probe) {
                mode = p;
                break;
            }
        }
        if (!probe) {
            close(fd);
            return nullptr;
        }
        fclose(probe);
    }
    return S_stdio_wrap(nullptr, &TarqIO_stdio, mode, nullptr, stdio);
}

/* Hands out a stream on the handle's descriptor: a stdio layer holding it
 * is put on top of the existing layers. */
FILE *TarqIO_exportFILE(TarqIO *f, const char *mode)
{
    if (!TarqIOValid(f))
        return nullptr;
    char buf[8];
    Tarq_TarqIO_flush(f);
    if (!mode || !*mode)
        mode = TarqIO_modestr(f, buf);
    int fd = Tarq_TarqIO_fileno(f);
    FILE *stdio = fd >= 0 ? fdopen(fd, mode) : nullptr;
    if (stdio) {
        /* The stdio layer is pushed onto an empty slot (so that its pushed
         * does not open a second stream) and the old stack hung under it. */
        TarqIOBase *l = *f;
        *f = nullptr;
        if (TarqIO_push(f, &TarqIO_stdio, mode, nullptr)) {
            TarqIOStdio *s = S_stdio(f);
            s->stream = stdio;
            TarqIOUnix_refcnt_inc(fileno(stdio));
            s->base.next = l;
        } else {
            *f = l;
        }
    }
    return stdio;
}

/* The stream of the first stdio layer of f, exporting one when there is
 * none (the caller does not own it). */
FILE *TarqIO_findFILE(TarqIO *f)
{
    for (TarqIO *l = f; TarqIOValid(l); l = TarqIONext(l))
        if ((*l)->table == &TarqIO_stdio)
            return S_stdio(l)->stream;
    FILE *stdio = TarqIO_exportFILE(f, nullptr);
    if (stdio) {
        int fd = fileno(stdio);
        if (fd >= 0)
            TarqIOUnix_refcnt_dec(fd);
    }
    return stdio;
}

/* Removes the stdio layer holding the stream; the stream stays the
 * caller's. */
void TarqIO_releaseFILE(TarqIO *p, FILE *stdio)
{
    for (TarqIO *l = p; TarqIOValid(l); l = TarqIONext(l)) {
        if ((*l)->table == &TarqIO_stdio && S_stdio(l)->stream == stdio) {
            int fd = fileno(stdio);
            if (fd >= 0)
                TarqIOUnix_refcnt_dec(fd);
            S_stdio(l)->stream = nullptr;
            TarqIO_pop(l);
            return;
        }
    }
}

/* ------------------------------------------------------------------------
 * The mmap layer
 * ------------------------------------------------------------------------ */

static inline TarqIOMmap *S_mmap(TarqIO *f)
{
    return TarqIOSelf(f, TarqIOMmap);
}

/* Maps the rest of a regular file from the current position (aligned down
 * to a page); other files are left to the ordinary buffer.  Returns -1 at
 * end of file.  Dies on a bad page size. */
IV TarqIOMmap_map(TarqIO *f)
{
    TarqIOMmap *m = S_mmap(f);
    TarqIOBuf *b = &m->base;
    if (m->map_length || !(b->base.flags & TARQIO_F_CANREAD))
        return 0;
    int fd = Tarq_TarqIO_fileno(f);
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode))
        return 0;
    if (st.st_size - b->position <= 0) {
        b->base.flags |= TARQIO_F_EOF | TARQIO_F_RDBUF;
        b->buffer = nullptr;
        b->end = b->current;
        return -1;
    }
    if (TQ_mmap_page_size <= 0)
        Tarq_croak("panic: bad pagesize %ld", (long)TQ_mmap_page_size);
    if (b->position < 0)
        b->position = Tarq_TarqIO_tell(TarqIONext(f));
    /* Mappings start on a page boundary; the buffer starts inside the
     * first page at the exact logical position. */
    Off_t aligned = b->position - b->position % (Off_t)TQ_mmap_page_size;
    SSize_t len = (SSize_t)(st.st_size - aligned);
    void *p = mmap(nullptr, (size_t)len, PROT_READ, MAP_SHARED, fd, aligned);
    if (p == MAP_FAILED || !p) {
        m->map_start = nullptr;
        b->buffer = nullptr;
        return 0;
    }
    m->map_start = p;
    m->map_length = len;
    b->base.flags &= ~TARQIO_F_EOF;
    b->base.flags |= TARQIO_F_RDBUF;
    b->end = (STDCHAR *)p + len;
    b->buffer = b->current = (STDCHAR *)p + (b->position - aligned);
    return 0;
}

/* Drops the mapping and puts the layer below at the layer's position. */
IV TarqIOMmap_unmap(TarqIO *f)
{
    TarqIOMmap *m = S_mmap(f);
    TarqIOBuf *b = &m->base;
    IV code = 0;
    if (m->map_length) {
        if (b->buffer) {
            code = munmap(m->map_start, (size_t)m->map_length);
            b->buffer = nullptr;
            m->map_start = nullptr;
            m->map_length = 0;
            if (Tarq_TarqIO_seek(TarqIONext(f), b->position, SEEK_SET) != 0)
                code = -1;
        }
        b->current = b->end = b->buffer;
        b->base.flags &= ~(TARQIO_F_RDBUF | TARQIO_F_WRBUF);
    }
    return code;
}

/* Puts the kept heap buffer (or a new one) in place of the mapping. */
static void S_mmap_heap_buffer(TarqIO *f)
{
    TarqIOMmap *m = S_mmap(f);
    TarqIOBuf *b = &m->base;
    if (b->buffer)
        return;
    if (m->saved_buffer) {
        b->buffer = m->saved_buffer;
    } else {
        TarqIOBuf_get_base(f);
        m->saved_buffer = b->buffer;
    }
    b->current = b->end = b->buffer;
}

STDCHAR *TarqIOMmap_get_base(TarqIO *f)
{
    TarqIOMmap *m = S_mmap(f);
    TarqIOBuf *b = &m->base;
    if (b->base.flags & TARQIO_F_RDBUF)
        return b->buffer;
    if (b->buffer && !m->map_length) {
        if (!m->saved_buffer)
            m->saved_buffer = b->buffer;
        else if (m->saved_buffer != b->buffer && b->buffer != (STDCHAR *)&b->one_word)
            Tarq_safesysfree(b->buffer);
        b->buffer = nullptr;
    }
    (void)TarqIOMmap_map(f);
    if (!b->buffer && m->saved_buffer)
        b->buffer = m->saved_buffer;
    b->current = b->end = b->buffer;
    if (!b->buffer)
        return TarqIOBuf_get_base(f);
    return b->buffer;
}

/* Writes out what is pending, then drops a mapping; an idle heap buffer is
 * kept aside so that the next fill can map again. */
IV TarqIOMmap_flush(TarqIO *f)
{
    TarqIOMmap *m = S_mmap(f);
    TarqIOBuf *b = &m->base;
    IV code = TarqIOBuf_flush(f);
    if (b->buffer) {
        if (m->map_length) {
            if (TarqIOMmap_unmap(f) != 0)
                code = -1;
        } else if (!(b->base.flags & (TARQIO_F_RDBUF | TARQIO_F_WRBUF)) &&
                   b->buffer != (STDCHAR *)&b->one_word) {
            if (m->saved_buffer && m->saved_buffer != b->buffer)
                Tarq_safesysfree(m->saved_buffer);
            m->saved_buffer = b->buffer;
            b->buffer = b->current = b->end = nullptr;
        }
    }
    return code;
}

IV TarqIOMmap_fill(TarqIO *f)
{
    TarqIOMmap *m = S_mmap(f);
    TarqIOBuf *b = &m->base;
    IV code = TarqIOMmap_flush(f);
    if (code == 0 && !b->buffer)
        code = TarqIOMmap_map(f);
    if (code == 0 && !(b->base.flags & TARQIO_F_RDBUF)) {
        S_mmap_heap_buffer(f);
        code = TarqIOBuf_fill(f);
    }
    return code;
}

/* Writing needs a heap buffer: the read progress is given back and the
 * mapping dropped first. */
SSize_t TarqIOMmap_write(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOMmap *m = S_mmap(f);
    TarqIOBuf *b = &m->base;
    if (!(b->base.flags & TARQIO_F_WRBUF)) {
        if (m->map_length) {
            if (TarqIOBuf_flush(f) != 0 || TarqIOMmap_unmap(f) != 0)
                return 0;
        }
        S_mmap_heap_buffer(f);
    }
    return TarqIOBuf_write(f, vbuf, count);
}

/* Pushing back the bytes just read only steps back; anything else needs a
 * writable heap buffer in place of the read-only mapping. */
SSize_t TarqIOMmap_unread(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOMmap *m = S_mmap(f);
    TarqIOBuf *b = &m->base;
    if ((b->base.flags & TARQIO_F_WRBUF) && Tarq_TarqIO_flush(f) != 0)
        return 0;
    if (b->buffer && (b->base.flags & TARQIO_F_RDBUF) && (SSize_t)count <= b->current - b->buffer &&
        memcmp(b->current - count, vbuf, count) == 0) {
        b->current -= count;
        b->base.flags &= ~TARQIO_F_EOF;
        return (SSize_t)count;
    }
    if (m->map_length) {
        TarqIOMmap_flush(f);
        S_mmap_heap_buffer(f);
    }
    return TarqIOBuf_unread(f, vbuf, count);
}

TarqIO *TarqIOMmap_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags)
{
    return TarqIOBase_dup(f, o, param, flags);
}

/* Releases the mapping and both heap buffers of an mmap record: a mapped
 * buffer must be unmapped, never freed, and the kept buffer freed once. */
static void S_mmap_release(TarqIO *f)
{
    TarqIOMmap *m = S_mmap(f);
    TarqIOBuf *b = &m->base;
    if (m->map_length) {
        munmap(m->map_start, (size_t)m->map_length);
        m->map_start = nullptr;
        m->map_length = 0;
        b->buffer = nullptr;
    }
    if (b->buffer == m->saved_buffer)
        m->saved_buffer = nullptr;
    S_buf_release(b);
    if (m->saved_buffer)
        Tarq_safesysfree(m->saved_buffer);
    m->saved_buffer = nullptr;
}

static IV S_mmap_popped(TarqIO *f)
{
    S_mmap_release(f);
    return 0;
}

static IV S_mmap_close(TarqIO *f)
{
    IV code = TarqIOBase_close(f);
    S_mmap_release(f);
    return code;
}

/* ------------------------------------------------------------------------
 * The layer tables
 * ------------------------------------------------------------------------ */

constinit TarqIO_funcs TarqIO_unix = {
    .table_size = sizeof(TarqIO_funcs),
    .name = "unix",
    .instance_size = sizeof(TarqIOUnix),
    .kind = TARQIO_K_RAW,
    .pushed = TarqIOUnix_pushed,
    .popped = TarqIOBase_popped,
    .open = TarqIOUnix_open,
    .binmode = TarqIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarqIOUnix_fileno,
    .dup = TarqIOUnix_dup,
    .read = TarqIOUnix_read,
    .unread = TarqIOBase_unread,
    .write = TarqIOUnix_write,
    .seek = TarqIOUnix_seek,
    .tell = TarqIOUnix_tell,
    .close = TarqIOUnix_close,
    .flush = TarqIOBase_noop_ok,
    .fill = TarqIOBase_noop_fail,
    .eof = TarqIOBase_eof,
    .error = TarqIOBase_error,
    .clearerr = TarqIOBase_clearerr,
    .setlinebuf = TarqIOBase_setlinebuf,
    .get_base = nullptr,
    .get_bufsiz = nullptr,
    .get_ptr = nullptr,
    .get_cnt = nullptr,
    .set_ptrcnt = nullptr,
};

constinit TarqIO_funcs TarqIO_tarqio = {
    .table_size = sizeof(TarqIO_funcs),
    .name = "tarqio",
    .instance_size = sizeof(TarqIOBuf),
    .kind = TARQIO_K_RAW | TARQIO_K_BUFFERED,
    .pushed = TarqIOBuf_pushed,
    .popped = TarqIOBuf_popped,
    .open = TarqIOBuf_open,
    .binmode = TarqIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarqIOBase_fileno,
    .dup = TarqIOBuf_dup,
    .read = TarqIOBuf_read,
    .unread = TarqIOBuf_unread,
    .write = TarqIOBuf_write,
    .seek = TarqIOBuf_seek,
    .tell = TarqIOBuf_tell,
    .close = TarqIOBuf_close,
    .flush = TarqIOBuf_flush,
    .fill = TarqIOBuf_fill,
    .eof = TarqIOBase_eof,
    .error = TarqIOBase_error,
    .clearerr = TarqIOBase_clearerr,
    .setlinebuf = TarqIOBase_setlinebuf,
    .get_base = TarqIOBuf_get_base,
    .get_bufsiz = TarqIOBuf_bufsiz,
    .get_ptr = TarqIOBuf_get_ptr,
    .get_cnt = TarqIOBuf_get_cnt,
    .set_ptrcnt = TarqIOBuf_set_ptrcnt,
};

constinit TarqIO_funcs TarqIO_pending = {
    .table_size = sizeof(TarqIO_funcs),
    .name = "pending",
    .instance_size = sizeof(TarqIOBuf),
    .kind = TARQIO_K_RAW | TARQIO_K_BUFFERED,
    .pushed = TarqIOPending_pushed,
    .popped = TarqIOBuf_popped,
    .open = nullptr,
    .binmode = TarqIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarqIOBase_fileno,
    .dup = TarqIOBuf_dup,
    .read = TarqIOPending_read,
    .unread = TarqIOBuf_unread,
    .write = TarqIOBuf_write,
    .seek = TarqIOPending_seek,
    .tell = TarqIOBuf_tell,
    .close = TarqIOPending_close,
    .flush = TarqIOPending_flush,
    .fill = TarqIOPending_fill,
    .eof = TarqIOBase_eof,
    .error = TarqIOBase_error,
    .clearerr = TarqIOBase_clearerr,
    .setlinebuf = TarqIOBase_setlinebuf,
    .get_base = TarqIOBuf_get_base,
    .get_bufsiz = TarqIOBuf_bufsiz,
    .get_ptr = TarqIOBuf_get_ptr,
    .get_cnt = TarqIOBuf_get_cnt,
    .set_ptrcnt = TarqIOPending_set_ptrcnt,
};

constinit TarqIO_funcs TarqIO_stdio = {
    .table_size = sizeof(TarqIO_funcs),
    .name = "stdio",
    .instance_size = sizeof(TarqIOStdio),
    .kind = TARQIO_K_RAW | TARQIO_K_BUFFERED,
    .pushed = TarqIOStdio_pushed,
    .popped = TarqIOBase_popped,
    .open = TarqIOStdio_open,
    .binmode = TarqIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarqIOStdio_fileno,
    .dup = TarqIOStdio_dup,
    .read = TarqIOStdio_read,
    .unread = TarqIOStdio_unread,
    .write = TarqIOStdio_write,
    .seek = TarqIOStdio_seek,
    .tell = TarqIOStdio_tell,
    .close = TarqIOStdio_close,
    .flush = TarqIOStdio_flush,
    .fill = TarqIOStdio_fill,
    .eof = TarqIOStdio_eof,
    .error = TarqIOStdio_error,
    .clearerr = TarqIOStdio_clearerr,
    .setlinebuf = TarqIOStdio_setlinebuf,
    .get_base = TarqIOStdio_get_base,
    .get_bufsiz = TarqIOStdio_get_bufsiz,
    .get_ptr = TarqIOStdio_get_ptr,
    .get_cnt = TarqIOStdio_get_cnt,
    .set_ptrcnt = nullptr,
};

/* The CRLF layer: the buffering layer with line-end translation
 * (core/io/tarqio_crlf.cpp holds its own operations). */
constinit TarqIO_funcs TarqIO_crlf = {
    .table_size = sizeof(TarqIO_funcs),
    .name = "crlf",
    .instance_size = sizeof(TarqIOCrlf),
    .kind = TARQIO_K_RAW | TARQIO_K_BUFFERED | TARQIO_K_CAN_CRLF,
    .pushed = TarqIOCrlf_pushed,
    .popped = TarqIOBuf_popped,
    .open = TarqIOBuf_open,
    .binmode = TarqIOCrlf_binmode,
    .getarg = nullptr,
    .fileno = TarqIOBase_fileno,
    .dup = TarqIOBuf_dup,
    .read = TarqIOBuf_read,
    .unread = TarqIOCrlf_unread,
    .write = TarqIOCrlf_write,
    .seek = TarqIOBuf_seek,
    .tell = TarqIOBuf_tell,
    .close = TarqIOBuf_close,
    .flush = TarqIOCrlf_flush,
    .fill = TarqIOBuf_fill,
    .eof = TarqIOBase_eof,
    .error = TarqIOBase_error,
    .clearerr = TarqIOBase_clearerr,
    .setlinebuf = TarqIOBase_setlinebuf,
    .get_base = TarqIOBuf_get_base,
    .get_bufsiz = TarqIOBuf_bufsiz,
    .get_ptr = TarqIOBuf_get_ptr,
    .get_cnt = TarqIOCrlf_get_cnt,
    .set_ptrcnt = TarqIOCrlf_set_ptrcnt,
};

/* popped and close release the mapping: a mapped buffer is never freed. */
constinit TarqIO_funcs TarqIO_mmap = {
    .table_size = sizeof(TarqIO_funcs),
    .name = "mmap",
    .instance_size = sizeof(TarqIOMmap),
    .kind = TARQIO_K_RAW | TARQIO_K_BUFFERED,
    .pushed = TarqIOBuf_pushed,
    .popped = S_mmap_popped,
    .open = TarqIOBuf_open,
    .binmode = TarqIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarqIOBase_fileno,
    .dup = TarqIOMmap_dup,
    .read = TarqIOBuf_read,
    .unread = TarqIOMmap_unread,
    .write = TarqIOMmap_write,
    .seek = TarqIOBuf_seek,
    .tell = TarqIOBuf_tell,
    .close = S_mmap_close,
    .flush = TarqIOMmap_flush,
    .fill = TarqIOMmap_fill,
    .eof = TarqIOBase_eof,
    .error = TarqIOBase_error,
    .clearerr = TarqIOBase_clearerr,
    .setlinebuf = TarqIOBase_setlinebuf,
    .get_base = TarqIOMmap_get_base,
    .get_bufsiz = TarqIOBuf_bufsiz,
    .get_ptr = TarqIOBuf_get_ptr,
    .get_cnt = TarqIOBuf_get_cnt,
    .set_ptrcnt = TarqIOBuf_set_ptrcnt,
};

/* A pseudo-layer table: only pushed (and open for raw) matter, since no
 * record is kept on the stack. */
static constexpr TarqIO_funcs S_pseudo(const char *name, U32 kind,
                                       IV (*pushed)(TarqIO *, const char *, SV *, TarqIO_funcs *),
                                       TarqIO *(*open)(TarqIO_funcs *, TarqIO_list *, IV, const char *, int,
                                                       int, int, TarqIO *, int, SV **))
{
    return TarqIO_funcs{
        .table_size = sizeof(TarqIO_funcs),
        .name = name,
        .instance_size = 0,
        .kind = kind,
        .pushed = pushed,
        .popped = TarqIOBase_popped,
        .open = open,
        .binmode = nullptr,
        .getarg = nullptr,
        .fileno = nullptr,
        .dup = nullptr,
        .read = nullptr,
        .unread = nullptr,
        .write = nullptr,
        .seek = nullptr,
        .tell = nullptr,
        .close = nullptr,
        .flush = nullptr,
        .fill = nullptr,
        .eof = nullptr,
        .error = nullptr,
        .clearerr = nullptr,
        .setlinebuf = nullptr,
        .get_base = nullptr,
        .get_bufsiz = nullptr,
        .get_ptr = nullptr,
        .get_cnt = nullptr,
        .set_ptrcnt = nullptr,
    };
}

constinit TarqIO_funcs TarqIO_raw = S_pseudo("raw", TARQIO_K_PSEUDO, TarqIORaw_pushed, TarqIORaw_open);
constinit TarqIO_funcs TarqIO_utf8 =
    S_pseudo("utf8", TARQIO_K_PSEUDO | TARQIO_K_UTF8, TarqIOUtf8_pushed, nullptr);
constinit TarqIO_funcs TarqIO_byte = S_pseudo("bytes", TARQIO_K_PSEUDO, TarqIOUtf8_pushed, nullptr);
constinit TarqIO_funcs TarqIO_remove =
    S_pseudo("pop", TARQIO_K_PSEUDO | TARQIO_K_UTF8, TarqIOPop_pushed, nullptr);

/* ------------------------------------------------------------------------
 * The standard-I/O-style interface
 * ------------------------------------------------------------------------ */

/* Creates the first block and the three standard handles in slots 1 to 3. */
void TarqIO_stdstreams(void)
{
    if (TQ_tarqio)
        return;
    TQ_tarqio = (TarqIO *)Tarq_safesyscalloc(S_BLOCK_SLOTS, sizeof(TarqIO));
    TarqIO_fdopen(0, "Ir");
    TarqIO_fdopen(1, "Iw");
    TarqIO_fdopen(2, "Iw");
}

TarqIO *Tarq_TarqIO_stdin(void)
{
    if (!TQ_tarqio)
        TarqIO_stdstreams();
    return &TQ_tarqio[1];
}

TarqIO *Tarq_TarqIO_stdout(void)
{
    if (!TQ_tarqio)
        TarqIO_stdstreams();
    return &TQ_tarqio[2];
}

TarqIO *Tarq_TarqIO_stderr(void)
{
    if (!TQ_tarqio)
        TarqIO_stdstreams();
    return &TQ_tarqio[3];
}

TarqIO *TarqIO_fdopen(int fd, const char *mode)
{
    return TarqIO_openn(nullptr, mode, fd, 0, 0, nullptr, 0, nullptr);
}

TarqIO *TarqIO_open(const char *path, const char *mode)
{
    SV *name = Tarq_sv_2mortal(Tarq_newSVpv(path, 0));
    return TarqIO_openn(nullptr, mode, -1, 0, 0, nullptr, 1, &name);
}

TarqIO *TarqIO_reopen(const char *path, const char *mode, TarqIO *f)
{
    SV *name = Tarq_sv_2mortal(Tarq_newSVpv(path, 0));
    return TarqIO_openn(nullptr, mode, -1, 0, 0, f, 1, &name);
}

/* An anonymous read-write file: made with mkstemp in TMPDIR (not under
 * taint checks) or /tmp, and unlinked at once. */
TarqIO *TarqIO_tmpfile(void)
{
    char name[PATH_MAX];
    int fd = -1;
    const char *tmpdir = TQ_tainting ? nullptr : getenv("TMPDIR");
    if (tmpdir && *tmpdir) {
        int n = snprintf(name, sizeof name, "%s/TarqIO_XXXXXX", tmpdir);
        if (n > 0 && (size_t)n < sizeof name)
            fd = mkstemp(name);
    }
    if (fd < 0) {
        strcpy(name, "/tmp/TarqIO_XXXXXX");
        fd = mkstemp(name);
        if (fd < 0)
            return nullptr;
    }
    TarqIO *f = TarqIO_fdopen(fd, "w+");
    if (f)
        (*f)->flags |= TARQIO_F_TEMP;
    else
        close(fd);
    /* The name goes at once: the file lives only as long as the handle. */
    unlink(name);
    return f;
}

int tarqsio_binmode(FILE *fp, int iotype, int mode)
{
    (void)fp;
    (void)iotype;
    (void)mode;
    return 1;
}

char *TarqIO_getname(TarqIO *f, char *buf)
{
    (void)f;
    (void)buf;
    Tarq_croak("Don't know how to get file name");
}

int TarqIO_getc(TarqIO *f)
{
    U8 c;
    return Tarq_TarqIO_read(f, &c, 1) == 1 ? (int)c : -1;
}

int TarqIO_ungetc(TarqIO *f, int ch)
{
    if (ch != -1) {
        U8 c = (U8)ch;
        if (Tarq_TarqIO_unread(f, &c, 1) == 1)
            return ch;
    }
    return -1;
}

int TarqIO_putc(TarqIO *f, int ch)
{
    STDCHAR c = (STDCHAR)ch;
    return (int)Tarq_TarqIO_write(f, &c, 1);
}

int TarqIO_puts(TarqIO *f, const char *s)
{
    return (int)Tarq_TarqIO_write(f, s, strlen(s));
}

void TarqIO_rewind(TarqIO *f)
{
    Tarq_TarqIO_seek(f, 0, SEEK_SET);
    Tarq_TarqIO_clearerr(f);
}

/* Saves the position as 8 bytes in machine order. */
int TarqIO_getpos(TarqIO *f, SV *pos)
{
    Off_t posn = Tarq_TarqIO_tell(f);
    Tarq_sv_setpvn(pos, (const char *)&posn, sizeof(posn));
    return posn == (Off_t)-1 ? -1 : 0;
}

int TarqIO_setpos(TarqIO *f, SV *pos)
{
    if (pos) {
        SvGETMAGIC(pos);
        if (SvOK(pos)) {
            STRLEN len;
            const char *p = SvPV_nomg_const(pos, len);
            if (f && len == sizeof(Off_t)) {
                Off_t posn;
                memcpy(&posn, p, sizeof posn);
                return Tarq_TarqIO_seek(f, posn, SEEK_SET);
            }
        }
    }
    errno = EINVAL;
    return -1;
}

/* Formats with the interpreter's formatter and writes the result in one
 * call.  Can die (the formatter may). */
SSize_t TarqIO_vprintf(TarqIO *f, const char *fmt, va_list ap)
{
    va_list cp;
    va_copy(cp, ap);
    SV *sv = Tarq_vnewSVpvf(fmt, &cp);
    va_end(cp);
    STRLEN len;
    const char *s = SvPV_const(sv, len);
    SSize_t wrote = Tarq_TarqIO_write(f, s, len);
    SvREFCNT_dec(sv);
    return wrote;
}

SSize_t TarqIO_printf(TarqIO *f, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    SSize_t r = TarqIO_vprintf(f, fmt, ap);
    va_end(ap);
    return r;
}

SSize_t TarqIO_stdoutf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    SSize_t r = TarqIO_vprintf(Tarq_TarqIO_stdout(), fmt, ap);
    va_end(ap);
    return r;
}

/* The system formatter into a caller buffer; dies when the result does not
 * fit. */
int TarqIO_vsprintf(char *s, int n, const char *fmt, va_list ap)
{
    if (n < 0)
        n = 0;
    int val = vsnprintf(s, (size_t)n, fmt, ap);
    if (val < 0 || (n > 0 && val >= n))
        Tarq_croak("panic: my_vsnprintf overflow in TarqIO_vsprintf\n");
    return val;
}

int TarqIO_sprintf(char *s, int n, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = TarqIO_vsprintf(s, n, fmt, ap);
    va_end(ap);
    return r;
}
