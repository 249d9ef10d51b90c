// Run-loop baselines: a hand-built loop of integer additions and a loop
// of calls of an empty language sub, both through TQ_runops.  Each loop
// iteration ends in a counting op that jumps back to the loop's first op
// until the count runs out.  Reported per addition and per call
// (items_per_second: ns per item = 1e9 / that rate).
#include <benchmark/benchmark.h>

#include <string.h>

#include "tarq/tarq.h"
#include "pending.h"

namespace {

OP *loop_start;
long loop_left;

OP *S_count(OP *op)
{
    return --loop_left > 0 ? loop_start : NULL;
}

OP make_op(I32 type, U8 flags = 0)
{
    OP o;
    memset((void *)&o, 0, sizeof o);
    o.type = (U16)type;
    o.ppaddr = TQ_ppaddr[type];
    o.flags = flags;
    return o;
}

struct Interp {
    TarqInterpreter *my_tarq;
    AV *pad;
    Interp()
    {
        my_tarq = tarq_alloc();
        tarq_construct(my_tarq);
        pad = Tarq_newAV();
        for (int i = 0; i < 4; i++) {
            SV *sv = Tarq_newSViv(i);
            SvPADMY_on(sv);
            Tarq_av_store(pad, i, sv);
        }
        TQ_comppad = pad;
        TQ_curpad = AvARRAY(pad);
        TQ_defgv = (GV *)Tarq_newSV_type(SVt_PVGV);
        GP *gp;
        Newxz(gp, 1, GP);
        gp->gp_refcnt = 1;
        gp->gp_av = Tarq_newAV();
        GvGP_set(TQ_defgv, gp);
        SvFLAGS(TQ_defgv) |= SVpgv_GP;
    }
};

Interp &interp()
{
    static Interp *it = new Interp;
    return *it;
}

// $c = $a + $b, repeated: padsv, padsv, add (into the lexical $c), count.
void BM_IntegerAdd(benchmark::State &state)
{
    interp();
    OP a = make_op(OP_PADSV), b = make_op(OP_PADSV);
    a.targ = 1;
    b.targ = 2;
    OP add = make_op(OP_ADD, OPf_WANT_SCALAR);
    add.targ = 3;
    OP cnt = make_op(OP_NULL);
    cnt.ppaddr = S_count;
    a.next = &b;
    b.next = &add;
    add.next = &cnt;
    const long n = state.range(0);
    for (auto _ : state) {
        SV **const sp0 = TQ_stack_sp;
        OP pop = make_op(OP_NULL); // keeps the stack level: the add's result is dropped
        pop.ppaddr = [](OP *) -> OP * { --TQ_stack_sp; return TQ_op->next; };
        add.next = &pop;
        pop.next = &cnt;
        loop_start = &a;
        loop_left = n;
        TQ_op = &a;
        TQ_runops();
        TQ_stack_sp = sp0;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IntegerAdd)->Arg(10000000)->Unit(benchmark::kMillisecond);

// f() in void context, f being an empty sub (nextstate, leavesub).
void BM_SubCall(benchmark::State &state)
{
    Interp &it = interp();
    (void)it;
    COP ns;
    memset((void *)&ns, 0, sizeof ns);
    ns.type = OP_NEXTSTATE;
    ns.ppaddr = TQ_ppaddr[OP_NEXTSTATE];
    OP leave = make_op(OP_LEAVESUB);
    ns.next = &leave;
    CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
    AV *padlist = Tarq_newAV();
    Tarq_av_store(padlist, 0, (SV *)Tarq_newAV());
    AV *pad1 = Tarq_newAV();
    AV *args = Tarq_newAV();
    AvREIFY_only(args);
    Tarq_av_store(pad1, 0, (SV *)args);
    Tarq_av_store(padlist, 1, (SV *)pad1);
    CvPADLIST(cv) = (PADLIST *)padlist;
    CvSTART(cv) = (OP *)&ns;
    CvROOT(cv) = &leave;

    OP mark = make_op(OP_PUSHMARK);
    SVOP code;
    memset((void *)&code, 0, sizeof code);
    code.type = OP_CONST;
    code.ppaddr = TQ_ppaddr[OP_CONST];
    code.sv = (SV *)cv;
    OP call = make_op(OP_ENTERSUB, OPf_WANT_VOID | OPf_STACKED);
    OP cnt = make_op(OP_NULL);
    cnt.ppaddr = S_count;
    mark.next = (OP *)&code;
    code.next = &call;
    call.next = &cnt;
    const long n = state.range(0);
    for (auto _ : state) {
        SV **const sp0 = TQ_stack_sp;
        loop_start = &mark;
        loop_left = n;
        TQ_op = &mark;
        TQ_runops();
        TQ_stack_sp = sp0;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SubCall)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
