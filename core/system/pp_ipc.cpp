/* System V IPC: message queues, semaphore sets and shared-memory segments.
 *
 * Three op functions serve the eleven operators: one for the get
 * operators, one for the control operators and one for the data
 * operators.  Each hands the operands between its mark and the stack top
 * to a routine that calls the system and returns its result (-1 with
 * errno on failure).  Records travel as byte strings in this machine's
 * layout: a message is a native long type followed by the text, a
 * semaphore operation is three native shorts, and status records are the
 * system's msqid_ds, shmid_ds and semid_ds. */
#include "tarq/tarq.h"
#include "doio.h"

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

/* The argument of semctl, which the program has to declare itself. */
union S_semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
    struct seminfo *__buf;
};

/* The numeric value of sv cut to a 32-bit key (bits above 32 dropped, as
 * an integer conversion would). */
static key_t S_ipc_key(SV *sv)
{
    const NV nv = SvNV(sv);
    if (isnan(nv) || isinf(nv))
        return 0;
    const double t = fmod(trunc(nv), 4294967296.0);
    const int64_t low = (int64_t)t;
    return (key_t)(int32_t)(uint32_t)low;
}

/* The next operand after *mark, and its integer value.  (The value
 * macros read their operand more than once, so never hand them an
 * expression with a side effect.) */
static inline SV *S_next(SV **&mark) { return *++mark; }
static inline IV S_next_iv(SV **&mark)
{
    SV *const sv = *++mark;
    return SvIV(sv);
}

/* See doio.h. */
I32 Tarq_do_ipcget(I32 optype, SV **mark, SV **sp)
{
    (void)sp;
    const key_t key = S_ipc_key(S_next(mark));
    SV *const nsv = (optype == OP_MSGGET) ? NULL : S_next(mark);
    const int flags = (int)S_next_iv(mark);
    errno = 0;
    switch (optype) {
    case OP_MSGGET: return msgget(key, flags);
    case OP_SEMGET: return semget(key, (int)SvIV(nsv), flags);
    case OP_SHMGET: return shmget(key, (size_t)SvUV(nsv), flags);
    default: return -1;
    }
}

/* The size of the record a control command reads into or writes from its
 * argument, 0 for a command that takes a plain integer.  *reads is set
 * for commands whose record the system fills.  Besides the status
 * commands, the commands that fill a status or limits record are given
 * their record here too, so that an integer is never handed to the
 * system as an address it writes to.  -1 when the set's status for
 * GETALL/SETALL cannot be read. */
static SSize_t S_ctl_size(I32 optype, int id, int cmd, bool *reads)
{
    *reads = false;
    switch (optype) {
    case OP_MSGCTL:
        switch (cmd) {
        case IPC_SET: return sizeof(struct msqid_ds);
        case IPC_STAT: case MSG_STAT: case MSG_STAT_ANY: *reads = true; return sizeof(struct msqid_ds);
        case IPC_INFO: case MSG_INFO: *reads = true; return sizeof(struct msginfo);
        }
        return 0;
    case OP_SHMCTL:
        switch (cmd) {
        case IPC_SET: return sizeof(struct shmid_ds);
        case IPC_STAT: case SHM_STAT: case SHM_STAT_ANY: *reads = true; return sizeof(struct shmid_ds);
        case IPC_INFO: *reads = true; return sizeof(struct shminfo);
        case SHM_INFO: *reads = true; return sizeof(struct shm_info);
        }
        return 0;
    default:
        switch (cmd) {
        case IPC_SET: return sizeof(struct semid_ds);
        case IPC_STAT: case SEM_STAT: case SEM_STAT_ANY: *reads = true; return sizeof(struct semid_ds);
        case IPC_INFO: case SEM_INFO: *reads = true; return sizeof(struct seminfo);
        case GETALL:
        case SETALL: {
            struct semid_ds semds;
            union S_semun arg;
            arg.buf = &semds;
            if (semctl(id, 0, IPC_STAT, arg) == -1)
                return -1;
            *reads = cmd == GETALL;
            return (SSize_t)(semds.sem_nsems * sizeof(unsigned short));
        }
        }
        return 0;
    }
}

/* See doio.h.  Can die ("Bad arg length for %s, is %lu, should be %ld",
 * modification of a read-only argument). */
I32 Tarq_do_ipcctl(I32 optype, SV **mark, SV **sp)
{
    (void)sp;
    const int id = (int)S_next_iv(mark);
    const int n = (optype == OP_SEMCTL) ? (int)S_next_iv(mark) : 0;
    const int cmd = (int)S_next_iv(mark);
    SV *const astr = S_next(mark);

    bool reads;
    const SSize_t infosize = S_ctl_size(optype, id, cmd, &reads);
    if (infosize < 0)
        return -1;
    char *a = NULL;
    IV plain = 0;
    if (infosize) {
        if (reads) {
            STRLEN len;
            (void)SvPV_force_flags(astr, len, SV_GMAGIC);
            a = SvGROW(astr, (STRLEN)infosize + 1);
        } else {
            STRLEN len;
            a = (char *)SvPV_const(astr, len);
            if (len != (STRLEN)infosize)
                Tarq_croak("Bad arg length for %s, is %lu, should be %ld", TQ_op_desc[optype],
                           (unsigned long)len, (long)infosize);
        }
    } else {
        plain = SvIV(astr);
    }

    errno = 0;
    int ret;
    switch (optype) {
    case OP_MSGCTL:
        ret = msgctl(id, cmd, infosize ? (struct msqid_ds *)a : (struct msqid_ds *)(intptr_t)plain);
        break;
    case OP_SHMCTL:
        ret = shmctl(id, cmd, infosize ? (struct shmid_ds *)a : (struct shmid_ds *)(intptr_t)plain);
        break;
    default: {
        union S_semun arg;
        if (infosize)
            arg.buf = (struct semid_ds *)a;
        else if (cmd == SETVAL)
            arg.val = (int)plain;
        else
            arg.buf = (struct semid_ds *)(intptr_t)plain;
        ret = semctl(id, n, cmd, arg);
        break;
    }
    }
    if (reads && ret >= 0) {
        SvCUR_set(astr, (STRLEN)infosize);
        *SvEND(astr) = '\0';
        SvPOK_only(astr);
        SvSETMAGIC(astr);
    }
    return ret;
}

/* See doio.h.  Can die ("Arg too short for msgsnd"). */
I32 Tarq_do_msgsnd(SV **mark, SV **sp)
{
    (void)sp;
    const int id = (int)S_next_iv(mark);
    SV *const mstr = S_next(mark);
    const int flags = (int)S_next_iv(mark);
    STRLEN len;
    const char *mbuf = SvPVbyte(mstr, len);
    if (len < sizeof(long))
        Tarq_croak("Arg too short for msgsnd");
    errno = 0;
    return msgsnd(id, mbuf, len - sizeof(long), flags);
}

/* See doio.h.  Can die (a read-only variable). */
I32 Tarq_do_msgrcv(SV **mark, SV **sp)
{
    (void)sp;
    const int id = (int)S_next_iv(mark);
    SV *const mstr = S_next(mark);
    if (!SvOK(mstr))
        Tarq_sv_setpvn(mstr, "", 0);
    const IV msize = S_next_iv(mark);
    const long mtype = (long)S_next_iv(mark);
    const int flags = (int)S_next_iv(mark);
    STRLEN len;
    (void)SvPV_force_flags(mstr, len, SV_GMAGIC);
    if (msize < 0) {
        errno = EINVAL;
        return -1;
    }
    char *const mbuf = SvGROW(mstr, sizeof(long) + (STRLEN)msize + 1);
    errno = 0;
    const SSize_t ret = msgrcv(id, mbuf, (size_t)msize, mtype, flags);
    if (ret >= 0) {
        SvCUR_set(mstr, sizeof(long) + (STRLEN)ret);
        *SvEND(mstr) = '\0';
        SvPOK_only(mstr);
        if (TQ_tainting)
            Tarq_sv_taint(mstr);
    }
    return (I32)ret;
}

/* See doio.h.  Each 6-byte entry of the operation string is one sembuf:
 * semaphore number, operation, flags. */
I32 Tarq_do_semop(SV **mark, SV **sp)
{
    (void)sp;
    const int id = (int)S_next_iv(mark);
    SV *const opstr = S_next(mark);
    STRLEN opsize;
    const char *opbuf = SvPVbyte(opstr, opsize);
    constexpr STRLEN entry = 3 * sizeof(short);
    if (opsize < entry || opsize % entry) {
        errno = EINVAL;
        return -1;
    }
    const STRLEN nsops = opsize / entry;
    struct sembuf *ops;
    Newx(ops, nsops, struct sembuf);
    for (STRLEN i = 0; i < nsops; i++) {
        short f[3];
        memcpy(f, opbuf + i * entry, entry);
        ops[i].sem_num = (unsigned short)f[0];
        ops[i].sem_op = f[1];
        ops[i].sem_flg = f[2];
    }
    errno = 0;
    const int ret = semop(id, ops, nsops);
    /* The records go back into the string (the system leaves them as
     * they were, so a shared buffer keeps its bytes). */
    if (SvPOK(opstr) && !SvREADONLY(opstr) && SvPVX(opstr) == opbuf) {
        char *w = SvPVX(opstr);
        for (STRLEN i = 0; i < nsops; i++) {
            const short f[3] = {(short)ops[i].sem_num, ops[i].sem_op, ops[i].sem_flg};
            memcpy(w + i * entry, f, entry);
        }
    }
    Safefree(ops);
    return ret;
}

/* See doio.h.  The position and size must lie within the segment;
 * otherwise errno is EFAULT and nothing is touched.  Can die (a read-only
 * variable for shmread), before the segment is attached. */
I32 Tarq_do_shmio(I32 optype, SV **mark, SV **sp)
{
    (void)sp;
    const int id = (int)S_next_iv(mark);
    SV *const mstr = S_next(mark);
    const IV mpos = S_next_iv(mark);
    const IV msize = S_next_iv(mark);
    errno = 0;
    struct shmid_ds shmds;
    if (shmctl(id, IPC_STAT, &shmds) == -1)
        return -1;
    if (mpos < 0 || msize < 0 || (UV)mpos + (UV)msize > (UV)shmds.shm_segsz) {
        errno = EFAULT;
        return -1;
    }

    /* Everything that can die happens before the attach. */
    const bool reading = optype == OP_SHMREAD;
    char *mbuf;
    const char *src = NULL;
    STRLEN len = 0;
    if (reading) {
        if (!SvOK(mstr))
            Tarq_sv_setpvn(mstr, "", 0);
        STRLEN l;
        (void)SvPV_force_flags(mstr, l, SV_GMAGIC);
        mbuf = SvGROW(mstr, (STRLEN)msize + 1);
    } else {
        src = SvPVbyte(mstr, len);
        mbuf = NULL;
    }

    void *const shm = shmat(id, NULL, reading ? SHM_RDONLY : 0);
    if (shm == (void *)-1)
        return -1;
    char *const at = (char *)shm + mpos;
    if (reading) {
        memcpy(mbuf, at, (size_t)msize);
        SvCUR_set(mstr, (STRLEN)msize);
        *SvEND(mstr) = '\0';
        SvPOK_only(mstr);
    } else {
        const STRLEN n = len > (STRLEN)msize ? (STRLEN)msize : len;
        memcpy(at, src, n);
        if (n < (STRLEN)msize)
            memset(at + n, 0, (size_t)msize - n);
    }
    const int ret = shmdt(shm);
    if (reading) {
        if (TQ_tainting)
            Tarq_sv_taint(mstr);
        SvSETMAGIC(mstr);
    }
    return ret;
}

/* shmget, msgget, semget: the id, or undef.  Can die (magic). */
OP *Tarq_pp_semget(OP *op)
{
    dSP;
    dMARK;
    PUTBACK;
    const I32 anum = Tarq_do_ipcget(TQ_op->type, mark, sp);
    SPAGAIN;
    sp = mark;
    if (anum == -1) {
        XPUSHs(&TQ_sv_undef);
    } else {
        SV *const targ = PAD_SV(TQ_op->targ);
        Tarq_sv_setiv(targ, anum);
        SvSETMAGIC(targ);
        XPUSHs(targ);
    }
    PUTBACK;
    return TQ_op->next;
}

/* shmctl, msgctl, semctl: undef on failure, "0 but true" for 0, else
 * the number.  Can die (a bad record length, magic). */
OP *Tarq_pp_semctl(OP *op)
{
    dSP;
    dMARK;
    PUTBACK;
    const I32 anum = Tarq_do_ipcctl(TQ_op->type, mark, sp);
    SPAGAIN;
    sp = mark;
    if (anum == -1) {
        XPUSHs(&TQ_sv_undef);
    } else if (anum == 0) {
        XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn("0 but true", 10)));
    } else {
        SV *const targ = PAD_SV(TQ_op->targ);
        Tarq_sv_setiv(targ, anum);
        SvSETMAGIC(targ);
        XPUSHs(targ);
    }
    PUTBACK;
    return TQ_op->next;
}

/* msgsnd, msgrcv, semop, shmread, shmwrite: 1 on success, else 0.  Can
 * die (short messages, read-only variables, magic). */
OP *Tarq_pp_shmwrite(OP *op)
{
    dSP;
    dMARK;
    PUTBACK;
    const I32 type = TQ_op->type;
    I32 value;
    switch (type) {
    case OP_MSGSND: value = Tarq_do_msgsnd(mark, sp); break;
    case OP_MSGRCV: value = Tarq_do_msgrcv(mark, sp); break;
    case OP_SEMOP: value = Tarq_do_semop(mark, sp); break;
    default: value = Tarq_do_shmio(type, mark, sp); break;
    }
    SPAGAIN;
    sp = mark;
    SV *const targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setiv(targ, value >= 0);
    SvSETMAGIC(targ);
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}
