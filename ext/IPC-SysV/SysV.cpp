// The compiled half of IPC::SysV: the IPC constants, ftok, shared memory
// attached, detached, read and written, and the packing of the status
// objects of IPC::Msg, IPC::Semaphore and IPC::SharedMem into the
// structures that msgctl, semctl and shmctl read and write.
//
// Raw memory access is kept to what shmat gave this process: every
// attachment is recorded with its segment's size, and memread, memwrite
// and shmdt accept only a recorded address, with a range inside that
// segment.
#include "tarq/tarq.h"

#include "constants.inc"

#include <stddef.h>
#include <stdint.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

// One field of a status structure: the object's element number, and
// where the field lies in the structure.
struct field {
    SSize_t element;
    size_t offset;
    size_t width;
    bool is_signed;
};

#define TQ_FIELD(element, type, member)                                                     \
    {                                                                                       \
        element, offsetof(type, member), sizeof(((type *)0)->member),                       \
            (decltype(((type *)0)->member))-1 < (decltype(((type *)0)->member))0            \
    }
// The ipc_perm fields every structure starts with, elements 0 to 4.
#define TQ_PERM_FIELDS(type, perm)                                                          \
    TQ_FIELD(0, type, perm.uid), TQ_FIELD(1, type, perm.gid), TQ_FIELD(2, type, perm.cuid), \
        TQ_FIELD(3, type, perm.cgid), TQ_FIELD(4, type, perm.mode)

const field msg_fields[] = {
    TQ_PERM_FIELDS(struct msqid_ds, msg_perm),
    TQ_FIELD(5, struct msqid_ds, msg_qnum),
    TQ_FIELD(6, struct msqid_ds, msg_qbytes),
    TQ_FIELD(7, struct msqid_ds, msg_lspid),
    TQ_FIELD(8, struct msqid_ds, msg_lrpid),
    TQ_FIELD(9, struct msqid_ds, msg_stime),
    TQ_FIELD(10, struct msqid_ds, msg_rtime),
    TQ_FIELD(11, struct msqid_ds, msg_ctime),
};
const field sem_fields[] = {
    TQ_PERM_FIELDS(struct semid_ds, sem_perm),
    TQ_FIELD(5, struct semid_ds, sem_ctime),
    TQ_FIELD(6, struct semid_ds, sem_otime),
    TQ_FIELD(7, struct semid_ds, sem_nsems),
};
const field shm_fields[] = {
    TQ_PERM_FIELDS(struct shmid_ds, shm_perm),
    TQ_FIELD(5, struct shmid_ds, shm_segsz),
    TQ_FIELD(6, struct shmid_ds, shm_lpid),
    TQ_FIELD(7, struct shmid_ds, shm_cpid),
    TQ_FIELD(8, struct shmid_ds, shm_nattch),
    TQ_FIELD(9, struct shmid_ds, shm_atime),
    TQ_FIELD(10, struct shmid_ds, shm_dtime),
    TQ_FIELD(11, struct shmid_ds, shm_ctime),
};

// A status class: its name, its structure's size and its fields.
struct status_class {
    const char *name;
    size_t size;
    const field *fields;
    size_t nfields;
};

const status_class msg_class = {"IPC::Msg::stat", sizeof(struct msqid_ds), msg_fields,
                                sizeof msg_fields / sizeof msg_fields[0]};
const status_class sem_class = {"IPC::Semaphore::stat", sizeof(struct semid_ds), sem_fields,
                                sizeof sem_fields / sizeof sem_fields[0]};
const status_class shm_class = {"IPC::SharedMem::stat", sizeof(struct shmid_ds), shm_fields,
                                sizeof shm_fields / sizeof shm_fields[0]};

IV read_field(const char *base, const field &f)
{
    const char *p = base + f.offset;
    switch (f.width) {
    case 1: {
        uint8_t v;
        memcpy(&v, p, 1);
        return f.is_signed ? (IV)(int8_t)v : (IV)v;
    }
    case 2: {
        uint16_t v;
        memcpy(&v, p, 2);
        return f.is_signed ? (IV)(int16_t)v : (IV)v;
    }
    case 4: {
        uint32_t v;
        memcpy(&v, p, 4);
        return f.is_signed ? (IV)(int32_t)v : (IV)v;
    }
    default: {
        uint64_t v;
        memcpy(&v, p, 8);
        return (IV)v;
    }
    }
}

// Stores iv into the field, cut to its width.
void write_field(char *base, const field &f, IV iv)
{
    char *p = base + f.offset;
    switch (f.width) {
    case 1: {
        const uint8_t v = (uint8_t)iv;
        memcpy(p, &v, 1);
        break;
    }
    case 2: {
        const uint16_t v = (uint16_t)iv;
        memcpy(p, &v, 2);
        break;
    }
    case 4: {
        const uint32_t v = (uint32_t)iv;
        memcpy(p, &v, 4);
        break;
    }
    default: {
        const uint64_t v = (uint64_t)iv;
        memcpy(p, &v, 8);
        break;
    }
    }
}

// Dies unless sv is an object of exactly the class.
void assert_sv_isa(SV *sv, const char *name, const char *method)
{
    if (!Tarq_sv_isa(sv, name))
        Tarq_croak("Method %s not called a %s object", method, name);
}

void assert_data_length(const char *name, STRLEN got, size_t want)
{
    if (got != want)
        Tarq_croak("Bad arg length for %s, length is %d, should be %d", name, (int)got, (int)want);
}

void pack_status(CV *cv, const status_class &c)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "obj", NULL);
    SV *obj = Tarq_xs_arg(ax, 0);
    assert_sv_isa(obj, c.name, "pack");
    SV *ds = Tarq_sv_2mortal(Tarq_newSV(c.size));
    char *buf = SvPVX(ds);
    memset(buf, 0, c.size + 1);
    AV *list = (AV *)SvRV(obj);
    for (size_t i = 0; i < c.nfields; i++) {
        SV **svp = Tarq_av_fetch(list, c.fields[i].element, 0);
        if (svp && *svp) {
            // Get magic of the element may move the structure's buffer.
            const IV iv = SvIV(*svp);
            write_field(SvPVX(ds), c.fields[i], iv);
        }
    }
    SvCUR_set(ds, c.size);
    SvPOK_only(ds);
    Tarq_xs_result(ax, ds);
}

void unpack_status(CV *cv, const status_class &c)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "obj, ds", NULL);
    Tarq_xs_hold_args(ax, 2);
    SV *obj = Tarq_xs_arg(ax, 0);
    STRLEN len;
    const char *ds = SvPV(Tarq_xs_arg(ax, 1), len);
    assert_sv_isa(obj, c.name, "unpack");
    assert_data_length(c.name, len, c.size);
    // A copy: storing into the object may run code that changes ds.
    char copy[sizeof(struct msqid_ds) > sizeof(struct shmid_ds) ? sizeof(struct msqid_ds)
                                                                 : sizeof(struct shmid_ds)];
    static_assert(sizeof(struct semid_ds) <= sizeof copy, "room for every structure");
    memcpy(copy, ds, c.size);
    AV *list = (AV *)SvRV(obj);
    for (size_t i = 0; i < c.nfields; i++)
        Tarq_av_store(list, c.fields[i].element, Tarq_newSViv(read_field(copy, c.fields[i])));
    Tarq_xs_result(ax, obj);
}

// The segments shmat attached in this process: address, size, and
// whether the attachment is read-only.
struct attachment {
    char *addr;
    size_t size;
    bool readonly;
};
attachment *attached = NULL;
size_t n_attached = 0;
size_t attached_room = 0;

void record_attachment(char *addr, size_t size, bool readonly)
{
    for (size_t i = 0; i < n_attached; i++) {
        if (attached[i].addr == addr) {
            attached[i].size = size;
            attached[i].readonly = readonly;
            return;
        }
    }
    if (n_attached == attached_room) {
        attached_room = attached_room ? 2 * attached_room : 8;
        attached = (attachment *)Tarq_safesysrealloc(attached, attached_room * sizeof *attached);
    }
    attached[n_attached++] = {addr, size, readonly};
}

// The address in an address value: a string of a pointer's size.
char *sv2addr(SV *sv)
{
    STRLEN len;
    const char *p = SvPV(sv, len);
    if (len != sizeof(void *))
        Tarq_croak("invalid address value");
    char *addr;
    memcpy(&addr, p, sizeof addr);
    return addr;
}

// The attachment of the address in sv; dies when shmat did not give it,
// or it was detached since.
attachment *attachment_of(SV *sv, const char *func)
{
    char *addr = sv2addr(sv);
    for (size_t i = 0; i < n_attached; i++)
        if (attached[i].addr == addr)
            return &attached[i];
    Tarq_croak("%s: the address is not that of a segment attached by shmat", func);
}

// Dies unless pos and size lie inside the attached segment.
void check_range(const attachment *a, IV pos, IV size, const char *func)
{
    if (pos < 0 || size < 0 || (UV)pos > a->size || (UV)size > a->size - (UV)pos)
        Tarq_croak("%s: position %ld and size %ld lie outside the segment of %lu bytes", func, (long)pos,
                   (long)size, (unsigned long)a->size);
}

} // namespace

static void XS_IPC__Msg__stat_pack(CV *cv)
{
    pack_status(cv, msg_class);
}

static void XS_IPC__Msg__stat_unpack(CV *cv)
{
    unpack_status(cv, msg_class);
}

static void XS_IPC__Semaphore__stat_pack(CV *cv)
{
    pack_status(cv, sem_class);
}

static void XS_IPC__Semaphore__stat_unpack(CV *cv)
{
    unpack_status(cv, sem_class);
}

static void XS_IPC__SharedMem__stat_pack(CV *cv)
{
    pack_status(cv, shm_class);
}

static void XS_IPC__SharedMem__stat_unpack(CV *cv)
{
    unpack_status(cv, shm_class);
}

// IPC::SysV::ftok(path, id = 1): the IPC key of a path and a project
// id, or undef.
static void XS_IPC__SysV_ftok(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "path, id = &TQ_sv_undef", &items);
    Tarq_xs_hold_args(ax, items);
    const char *path = SvPV_nolen(Tarq_xs_arg(ax, 0));
    int proj = 1;
    if (items == 2 && SvOK(Tarq_xs_arg(ax, 1))) {
        SV *id = Tarq_xs_arg(ax, 1);
        if (SvIOK(id)) {
            proj = (int)SvIVX(id);
        } else if (SvPOK(id) && SvCUR(id) == 1) {
            proj = (signed char)SvPVX(id)[0];
        } else {
            Tarq_croak("invalid project id");
        }
    }
    const key_t k = ftok(path, proj);
    Tarq_xs_result(ax, k == (key_t)-1 ? &TQ_sv_undef : Tarq_sv_2mortal(Tarq_newSViv(k)));
}

// IPC::SysV::shmat(id, addr, flag): the address value of the attached
// segment, or undef.
static void XS_IPC__SysV_shmat(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "id, addr, flag", NULL);
    Tarq_xs_hold_args(ax, 3);
    const int id = (int)SvIV(Tarq_xs_arg(ax, 0));
    const int flag = (int)SvIV(Tarq_xs_arg(ax, 2));
    void *want = SvOK(Tarq_xs_arg(ax, 1)) ? sv2addr(Tarq_xs_arg(ax, 1)) : NULL;
    void *addr = shmat(id, want, flag);
    if (addr == (void *)-1) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    struct shmid_ds ds;
    const size_t size = shmctl(id, IPC_STAT, &ds) == 0 ? (size_t)ds.shm_segsz : 0;
    record_attachment((char *)addr, size, (flag & SHM_RDONLY) != 0);
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVpvn((const char *)&addr, sizeof addr)));
}

// IPC::SysV::shmdt(addr): 0 (a plain false value), or undef.
static void XS_IPC__SysV_shmdt(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "addr", NULL);
    attachment *a = attachment_of(Tarq_xs_arg(ax, 0), "IPC::SysV::shmdt");
    const int r = shmdt(a->addr);
    if (r == 0)
        *a = attached[--n_attached];
    Tarq_xs_result(ax, r == -1 ? &TQ_sv_undef : Tarq_sv_2mortal(Tarq_newSViv(r)));
}

// IPC::SysV::memread(addr, sv, pos, size): size bytes of the segment from
// pos into sv.
static void XS_IPC__SysV_memread(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 4, 4, "addr, sv, pos, size", NULL);
    Tarq_xs_hold_args(ax, 4);
    const IV pos = SvIV(Tarq_xs_arg(ax, 2));
    const IV size = SvIV(Tarq_xs_arg(ax, 3));
    const attachment *a = attachment_of(Tarq_xs_arg(ax, 0), "IPC::SysV::memread");
    check_range(a, pos, size, "IPC::SysV::memread");
    const char *from = a->addr + pos;
    SV *sv = Tarq_xs_arg(ax, 1);
    if (!SvOK(sv))
        Tarq_sv_setpvn(sv, "", 0);
    STRLEN len;
    (void)SvPV_force(sv, len);
    char *buf = SvGROW(sv, (STRLEN)size + 1);
    memcpy(buf, from, (size_t)size);
    buf[size] = '\0';
    SvCUR_set(sv, (STRLEN)size);
    SvPOK_only(sv);
    SvSETMAGIC(sv);
    if (TQ_tainting)
        Tarq_sv_taint(sv);
    Tarq_xs_result(ax, &TQ_sv_yes);
}

// IPC::SysV::memwrite(addr, sv, pos, size): sv's bytes to the segment
// at pos, cut to size or padded with zero bytes up to it.
static void XS_IPC__SysV_memwrite(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 4, 4, "addr, sv, pos, size", NULL);
    Tarq_xs_hold_args(ax, 4);
    const IV pos = SvIV(Tarq_xs_arg(ax, 2));
    const IV size = SvIV(Tarq_xs_arg(ax, 3));
    const attachment *a = attachment_of(Tarq_xs_arg(ax, 0), "IPC::SysV::memwrite");
    check_range(a, pos, size, "IPC::SysV::memwrite");
    if (a->readonly)
        Tarq_croak("%s: the segment is attached read-only", "IPC::SysV::memwrite");
    char *to = a->addr + pos;
    STRLEN n;
    const char *s = SvPV(Tarq_xs_arg(ax, 1), n);
    if (n > (STRLEN)size) {
        memcpy(to, s, (size_t)size);
    } else {
        memcpy(to, s, n);
        memset(to + n, 0, (size_t)size - n);
    }
    Tarq_xs_result(ax, &TQ_sv_yes);
}

TQ_API void boot_IPC__SysV(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("2.01", 4);
    Tarq_newXS_flags("IPC::Msg::stat::pack", XS_IPC__Msg__stat_pack, "SysV", "$", 0);
    Tarq_newXS_flags("IPC::Msg::stat::unpack", XS_IPC__Msg__stat_unpack, "SysV", "$$", 0);
    Tarq_newXS_flags("IPC::Semaphore::stat::pack", XS_IPC__Semaphore__stat_pack, "SysV", "$", 0);
    Tarq_newXS_flags("IPC::Semaphore::stat::unpack", XS_IPC__Semaphore__stat_unpack, "SysV", "$$", 0);
    Tarq_newXS_flags("IPC::SharedMem::stat::pack", XS_IPC__SharedMem__stat_pack, "SysV", "$", 0);
    Tarq_newXS_flags("IPC::SharedMem::stat::unpack", XS_IPC__SharedMem__stat_unpack, "SysV", "$$", 0);
    Tarq_newXS_flags("IPC::SysV::ftok", XS_IPC__SysV_ftok, "SysV", "$;$", 0);
    Tarq_newXS_flags("IPC::SysV::memread", XS_IPC__SysV_memread, "SysV", "$$$$", 0);
    Tarq_newXS_flags("IPC::SysV::memwrite", XS_IPC__SysV_memwrite, "SysV", "$$$$", 0);
    Tarq_newXS_flags("IPC::SysV::shmat", XS_IPC__SysV_shmat, "SysV", "$$$", 0);
    Tarq_newXS_flags("IPC::SysV::shmdt", XS_IPC__SysV_shmdt, "SysV", "$", 0);
    Tarq_newXS_flags("IPC::SysV::_constant", XS_IPC__SysV__constant, "SysV", "$", 0);
    Tarq_xs_boot_end(ax);
}
