// The compiled half of Filter::Util::Call: the filter function it puts in
// the lexer's filter list for a filter written in the language (a closure,
// or an object with a "filter" method), and the functions its language
// half calls.  The language-level filter runs with $_ empty, appends its
// input to $_ through filter_read, edits it and returns a status; the text
// it leaves in $_ is kept in the filter's record and handed to the lexer a
// line or a block at a time.
//
// The record is the I/O value the filter list keeps for the entry: its
// string holds the text not yet handed on (from the buffer offset in
// PAGE_LEN), LINES is the active flag, PAGE the code-reference flag,
// TOP_GV the filter object and BOTTOM_NAME the installing module's name.
#include "tarq/tarq.h"

#include <string.h>

namespace {

// The index of the filter whose language-level code is running.
int current_idx = 0;
// Reads made through filter_read, to see whether a filter call consumed
// any input.
unsigned long filter_reads = 0;

// Releases the filter object when the record goes (the I/O value does not
// own what its TOP_GV field holds).
int free_record(SV *sv, MAGIC *mg)
{
    (void)mg;
    SvREFCNT_dec((SV *)IoTOP_GV((IO *)sv));
    IoTOP_GV((IO *)sv) = NULL;
    return 0;
}

const MagicVtbl record_vtbl = {NULL, NULL, NULL, NULL, free_record, NULL, NULL, NULL};

// True while a language-level filter call that returned is being left.
bool leaving_normally = false;

// Runs when the scope of a language-level filter call ends: when the
// filter died, it is switched to passing its input through, so the filter
// list stays usable whatever catches the error.
void after_filter(void *p)
{
    SV *const rec = (SV *)p;
    if (!leaving_normally)
        IoLINES((IO *)rec) = 0;
    SvREFCNT_dec(rec);
}

SV *record_at(int idx)
{
    return AvARRAY(TQ_parser->filters)[idx];
}

// Appends n bytes of the record's text (from its offset) to buf and
// advances the offset.
void hand_on(SV *rec, SV *buf, STRLEN n)
{
    IO *const io = (IO *)rec;
    Tarq_sv_catpvn_flags(buf, SvPVX(rec) + IoPAGE_LEN(io), n, 0);
    if (n >= SvCUR(rec)) {
        SvCUR_set(rec, 0);
        *SvPVX(rec) = '\0';
        IoPAGE_LEN(io) = 0;
    } else {
        IoPAGE_LEN(io) += (IV)n;
        SvCUR_set(rec, SvCUR(rec) - n);
    }
}

// Calls the language-level filter once; returns its status and leaves its
// text in the record.  Dies when it returns other than one value.
I32 run_filter(int idx, SV *rec)
{
    IO *const io = (IO *)rec;
    Tarq_push_scope();
    Tarq_save_destructor_x(after_filter, SvREFCNT_inc_simple_NN(rec));
    SAVETMPS;
    SAVEINT(current_idx);
    current_idx = idx;
    SAVESPTR(GvSV(TQ_defgv));
    GvSV(TQ_defgv) = Tarq_newSVpvn("", 0);
    SV *const underscore = GvSV(TQ_defgv);

    SV **sp = TQ_stack_sp;
    PUSHMARK(sp);
    I32 count;
    if (IoPAGE(io)) {
        count = Tarq_call_sv((SV *)IoTOP_GV(io), G_SCALAR);
    } else {
        EXTEND(sp, 1);
        *++sp = (SV *)IoTOP_GV(io);
        TQ_stack_sp = sp;
        count = Tarq_call_method("filter", G_SCALAR);
    }
    sp = TQ_stack_sp;
    if (count != 1)
        Tarq_croak("Filter::Util::Call - %s::filter returned %d values, 1 was expected \n", IoBOTTOM_NAME(io),
                   (int)count);
    const I32 status = (I32)SvIV(*sp);
    TQ_stack_sp = sp - 1;
    if (SvPOK(underscore) && SvCUR(underscore)) {
        Tarq_sv_setpvn(rec, SvPVX(underscore), SvCUR(underscore));
        IoPAGE_LEN(io) = 0;
    }
    Tarq_sv_2mortal(underscore);
    Tarq_free_tmps();
    leaving_normally = true;
    Tarq_pop_scope();
    leaving_normally = false;
    return status;
}

// The filter function: hands on buffered text, calling the language-level
// filter (or, once deactivated, the next filter) for more.
I32 filter_call(int idx, SV *buf_sv, int maxlen)
{
    SV *const rec = record_at(idx);
    IO *const io = (IO *)rec;
    for (;;) {
        const STRLEN n = SvCUR(rec);
        if (n > 0) {
            if (maxlen > 0) {
                hand_on(rec, buf_sv, n < (STRLEN)maxlen ? n : (STRLEN)maxlen);
                return (I32)SvCUR(buf_sv);
            }
            const char *const start = SvPVX(rec) + IoPAGE_LEN(io);
            const char *const nl = (const char *)memchr(start, '\n', n);
            if (nl) {
                hand_on(rec, buf_sv, (STRLEN)(nl - start) + 1);
                return (I32)SvCUR(buf_sv);
            }
            hand_on(rec, buf_sv, n);
        }
        SvCUR_set(rec, 0);
        *SvPVX(rec) = '\0';
        IoPAGE_LEN(io) = 0;

        I32 status;
        if (IoLINES(io)) {
            const unsigned long reads_before = filter_reads;
            status = run_filter(idx, rec);
            // A filter that reports text but neither produced any nor read
            // any input would be called again for ever: that is its end.
            if (status > 0 && SvCUR(rec) == 0 && filter_reads == reads_before)
                status = 0;
        } else
            status = Tarq_filter_read(idx + 1, rec, maxlen);
        if (status <= 0) {
            Tarq_filter_del(filter_call);
            if (status < 0)
                return status;
            return SvCUR(buf_sv) > 0 ? (I32)SvCUR(buf_sv) : status;
        }
    }
}


} // namespace

// filter_read([size]): appends the running filter's next input (a line,
// or a block of at most size bytes) to $_; returns the status.
static void XS_Filter__Util__Call_filter_read(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items > 1)
        Tarq_croak_xs_usage(cv, "size=0");
    const int size = items ? (int)SvIV(TQ_stack_base[ax]) : 0;
    SV *const buf = GvSVn(TQ_defgv);
    filter_reads++;
    const I32 status = Tarq_filter_read(current_idx + 1, buf, size);
    SV *const t = (TQ_op->private_ & OPpENTERSUB_HASTARG) ? PAD_SV(TQ_op->targ) : Tarq_sv_newmortal();
    Tarq_sv_setiv(t, status);
    SvSETMAGIC(t);
    SV **sp = TQ_stack_base + ax - 1;
    EXTEND(sp, 1);
    TQ_stack_base[ax] = t;
    TQ_stack_sp = TQ_stack_base + ax;
}

// real_import(object, module, coderef): puts a new filter at the front of
// the compiling file's filter list.
static void XS_Filter__Util__Call_real_import(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 3)
        Tarq_croak_xs_usage(cv, "object, tarqmodule, coderef");
    SV *const object = TQ_stack_base[ax];
    const char *const module = SvPV_nolen(TQ_stack_base[ax + 1]);
    const IV is_code = SvIV(TQ_stack_base[ax + 2]);
    SV *const rec = Tarq_newSV(1);
    SvPOK_on(rec);
    if (!Tarq_filter_add(filter_call, rec)) {
        SvREFCNT_dec(rec);
        Tarq_croak("Filter::Util::Call: no file is being compiled");
    }
    IO *const io = (IO *)rec;
    IoBOTTOM_NAME(io) = Tarq_savepv(module);
    IoTOP_GV(io) = (GV *)Tarq_newSVsv(object);
    Tarq_sv_magicext(rec, NULL, '~', &record_vtbl, NULL, 0);
    IoLINES(io) = 1;
    IoPAGE_LEN(io) = 0;
    IoPAGE(io) = is_code;
    SvCUR_set(rec, 0);
    *SvPVX(rec) = '\0';
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

// filter_del(): the running filter passes its input on unchanged from now.
static void XS_Filter__Util__Call_filter_del(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 0)
        Tarq_croak_xs_usage(cv, "");
    parser_state *const parser = TQ_parser;
    if (parser && parser->filters && current_idx <= AvFILLp(parser->filters)) {
        SV *const rec = AvARRAY(parser->filters)[current_idx];
        if (rec && SvTYPE(rec) == SVt_PVIO && IoLINES((IO *)rec))
            IoLINES((IO *)rec) = 0;
    }
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

// unimport(...): removes the filter.
static void XS_Filter__Util__Call_unimport(CV *cv)
{
    (void)cv;
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items)
        (void)SvPV_nolen(TQ_stack_base[ax]);
    Tarq_filter_del(filter_call);
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

TQ_API void boot_Filter__Util__Call(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.08", 4);
    Tarq_newXS_flags("Filter::Util::Call::filter_read", XS_Filter__Util__Call_filter_read, "Call.c", ";$", 0);
    Tarq_newXS_flags("Filter::Util::Call::real_import", XS_Filter__Util__Call_real_import, "Call.c", "$$$", 0);
    Tarq_newXS_flags("Filter::Util::Call::filter_del", XS_Filter__Util__Call_filter_del, "Call.c", "", 0);
    Tarq_newXS_flags("Filter::Util::Call::unimport", XS_Filter__Util__Call_unimport, "Call.c", ";$@", 0);
    Tarq_xs_boot_end(ax);
}
