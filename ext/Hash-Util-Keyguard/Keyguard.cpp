// The compiled half of Hash::Util::Keyguard: hashes ("fields") keyed by
// objects.  A field carries a key filter ('U' magic without a set hook):
// before every access the core hands it the key, and a reference key is
// replaced by the id of its referent (the referent's address, cached on
// the referent as '~' magic).  In safe mode a store or lvalue access also
// ties the entry to the object's life: the object gets a trigger, a weak
// reference to it whose set hook runs when the reference is cleared (the
// object is being freed) and deletes the object's id from every field
// that holds an entry for it.  The registry maps ids to triggers; the
// language half supplies it through _ob_reg.
#include "tarq/tarq.h"

#include <string.h>

namespace {

// The private word that marks the id magic ("ID").
constexpr U16 ID_MAGIC_PRIVATE = 0x4944;
// The action bits the key hooks look at.
constexpr IV ACTION_STORE = HV_FETCH_ISSTORE;
constexpr IV ACTION_LVALUE = HV_FETCH_LVALUE;
constexpr IV ACTION_DELETE = 0x40;

HV *registry = NULL;
SV *counter = NULL;

I32 watch_key_id(IV action, SV *field);
I32 watch_key_safe(IV action, SV *field);
I32 destroy_obj(IV index, SV *trigger);
I32 inc_var(IV index, SV *value);

// The registry hash, from Hash::Util::Keyguard::_ob_reg in scalar
// context.  Dies unless it returns exactly one hash reference.
HV *get_ob_reg(void)
{
    Tarq_push_scope();
    SAVETMPS;
    SV **sp = TQ_stack_sp;
    PUSHMARK(sp);
    const I32 n = Tarq_call_pv("Hash::Util::Keyguard::_ob_reg", G_SCALAR | G_NOARGS);
    sp = TQ_stack_sp;
    HV *reg = NULL;
    if (n == 1 && SvROK(*sp) && SvTYPE(SvRV(*sp)) == SVt_PVHV)
        reg = (HV *)SvRV(*sp);
    TQ_stack_sp = sp - n;
    Tarq_free_tmps();
    Tarq_pop_scope();
    if (!reg)
        Tarq_croak("Can't get object registry hash");
    return reg;
}

// The id of ref's referent: the same value each time (owned by the
// referent's id magic).
SV *obj_id(SV *ref)
{
    SV *const item = SvRV(ref);
    if (SvTYPE(item) >= SVt_PVMG) {
        for (MAGIC *mg = SvMAGIC(item); mg; mg = mg->mg_moremagic)
            if (mg->mg_type == '~' && mg->mg_private == ID_MAGIC_PRIVATE)
                return mg->mg_obj;
    }
    SV *const id = Tarq_newSVuv(PTR2UV(item));
    MAGIC *const mg = Tarq_sv_magicext(item, id, '~', NULL, NULL, 0);
    mg->mg_private = ID_MAGIC_PRIVATE;
    SvRMAGICAL_on(item);
    SvREFCNT_dec(id);
    return id;
}

// Attaches 'U' magic with the hooks, index and object slot (a value that
// has 'U' magic keeps its first record).
void add_uvar_magic(SV *sv, I32 (*get)(IV, SV *), I32 (*set)(IV, SV *), IV index, SV *obj)
{
    UserFuncs uf;
    uf.uf_val = get;
    uf.uf_set = set;
    uf.uf_index = index;
    Tarq_sv_magic(sv, obj, 'U', (const char *)&uf, (I32)sizeof uf);
}

UserFuncs *uvar_funcs(SV *sv, MAGIC **mgp)
{
    // Not SvMAGICAL: the flags are off while the value's own magic runs.
    MAGIC *const mg = SvTYPE(sv) >= SVt_PVMG ? Tarq_mg_find(sv, 'U') : NULL;
    if (mgp)
        *mgp = mg;
    return mg ? (UserFuncs *)mg->mg_ptr : NULL;
}

// The content array [id, field table] of a trigger, or NULL.
AV *trigger_content(SV *trigger)
{
    MAGIC *mg;
    if (!uvar_funcs(trigger, &mg) || !mg->mg_obj || SvTYPE(mg->mg_obj) != SVt_PVAV)
        return NULL;
    return (AV *)mg->mg_obj;
}

SV *ask_trigger(SV *id)
{
    HE *const he = Tarq_hv_fetch_ent(registry, id, 0, 0);
    return he ? HeVAL(he) : NULL;
}

// A new trigger for ref's referent, stored in the registry under id.
SV *new_trigger(SV *ref, SV *id)
{
    SV *const trigger = Tarq_newRV(SvRV(ref));
    Tarq_sv_rvweaken(trigger);
    AV *const content = Tarq_newAV();
    Tarq_av_push(content, SvREFCNT_inc_simple_NN(id));
    Tarq_av_push(content, Tarq_newSV_type(SVt_PVHV));
    add_uvar_magic(trigger, NULL, destroy_obj, 0, (SV *)content);
    SvREFCNT_dec((SV *)content);
    (void)Tarq_hv_store_ent(registry, id, trigger, 0);
    return trigger;
}

SV *get_trigger(SV *ref, SV *id)
{
    SV *const t = ask_trigger(id);
    return t ? t : new_trigger(ref, id);
}

// The table key of a field: its address, all of its bytes.
void field_key(SV *field, char (&buf)[sizeof(void *)])
{
    const uintptr_t addr = (uintptr_t)field;
    memcpy(buf, &addr, sizeof buf);
}

// Records that field holds an entry for the trigger's object.
void mark_field(SV *trigger, SV *field)
{
    AV *const content = trigger_content(trigger);
    if (!content)
        return;
    HV *const table = (HV *)AvARRAY(content)[1];
    char key[sizeof(void *)];
    field_key(field, key);
    (void)Tarq_hv_store(table, key, (I32)sizeof key, Tarq_newRV(field), 0);
}

// The key in a field's magic slot; dies for a call without one.
MAGIC *hook_magic(SV *field, const char *name)
{
    MAGIC *mg;
    if (!uvar_funcs(field, &mg) || !mg->mg_obj)
        Tarq_croak("Rogue call of '%s'", name);
    return mg;
}

bool ties_entry(IV action)
{
    return action != ACTION_DELETE && (action & (ACTION_STORE | ACTION_LVALUE));
}

// Key hook of safe-mode fields.
I32 watch_key_safe(IV action, SV *field)
{
    MAGIC *const mg = hook_magic(field, "KGD_watch_key_safe");
    SV *const keysv = mg->mg_obj;
    if (SvROK(keysv)) {
        SV *const id = obj_id(keysv);
        mg->mg_obj = id;
        if (ties_entry(action))
            mark_field(get_trigger(keysv, id), field);
    } else if (ties_entry(action)) {
        if (SV *const trigger = ask_trigger(keysv))
            mark_field(trigger, field);
    }
    return 0;
}

// Key hook of id-mode fields: reference keys become ids, nothing more.
I32 watch_key_id(IV action, SV *field)
{
    (void)action;
    MAGIC *const mg = hook_magic(field, "KGD_watch_key_id");
    if (SvROK(mg->mg_obj))
        mg->mg_obj = obj_id(mg->mg_obj);
    return 0;
}

// Set hook of a trigger: its object is being freed, so its id leaves every
// field it was stored in, and the registry.
I32 destroy_obj(IV index, SV *trigger)
{
    (void)index;
    if (SvROK(trigger) || TQ_in_clean_all)
        return 0;
    AV *const content = trigger_content(trigger);
    if (!content)
        return 0;
    // The registry owns the trigger: keep it alive until this hook is done.
    SvREFCNT_inc_simple_void_NN(trigger);
    Tarq_sv_2mortal(trigger);
    SV *const id = AvARRAY(content)[0];
    HV *const table = (HV *)AvARRAY(content)[1];
    Tarq_hv_iterinit(table);
    while (HE *const he = Tarq_hv_iternext(table)) {
        SV *const ref = HeVAL(he);
        if (SvROK(ref) && SvTYPE(SvRV(ref)) == SVt_PVHV)
            (void)Tarq_hv_delete_ent((HV *)SvRV(ref), id, 0, 0);
    }
    if (registry)
        (void)Tarq_hv_delete_ent(registry, id, G_DISCARD, 0);
    return 0;
}

int func_2mode(I32 (*f)(IV, SV *))
{
    return f == watch_key_safe ? 2 : f == watch_key_id ? 1 : 0;
}

I32 (*mode_2func(IV mode))(IV, SV *)
{
    return mode == 1 ? watch_key_id : mode == 2 ? watch_key_safe : NULL;
}

int get_status(SV *sv)
{
    if (SvTYPE(sv) != SVt_PVHV)
        return 0;
    UserFuncs *const uf = uvar_funcs(sv, NULL);
    return uf && !uf->uf_set ? func_2mode(uf->uf_val) : 0;
}

I32 inc_var(IV index, SV *value)
{
    (void)index;
    (void)value;
    if (counter)
        Tarq_sv_setiv(counter, SvIV(counter) + 1);
    return 0;
}


// Gives every registered object a new id from its current address (after
// the interpreter's values were copied to new addresses).
void fix_objects(void)
{
    AV *const old_ids = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
    Tarq_hv_iterinit(registry);
    while (HE *const he = Tarq_hv_iternext(registry))
        Tarq_av_push(old_ids, Tarq_newSVsv(Tarq_hv_iterkeysv(he)));
    for (SSize_t i = 0; i <= AvFILLp(old_ids); i++) {
        SV *const old_id = AvARRAY(old_ids)[i];
        SV *const trigger = Tarq_hv_delete_ent(registry, old_id, 0, 0);
        if (!trigger || !SvROK(trigger))
            continue;
        SV *const obj = SvRV(trigger);
        SV *const new_id = Tarq_sv_2mortal(Tarq_newSVuv(PTR2UV(obj)));
        for (MAGIC *mg = SvTYPE(obj) >= SVt_PVMG ? SvMAGIC(obj) : NULL; mg; mg = mg->mg_moremagic) {
            if (mg->mg_type == '~' && mg->mg_private == ID_MAGIC_PRIVATE) {
                SV *const was = mg->mg_obj;
                mg->mg_obj = SvREFCNT_inc_simple_NN(new_id);
                SvREFCNT_dec(was);
            }
        }
        AV *const content = trigger_content(trigger);
        if (content) {
            HV *const old_table = (HV *)AvARRAY(content)[1];
            HV *const new_table = (HV *)Tarq_newSV_type(SVt_PVHV);
            Tarq_hv_iterinit(old_table);
            while (HE *const he = Tarq_hv_iternext(old_table)) {
                SV *const ref = HeVAL(he);
                if (!SvROK(ref))
                    continue;
                SV *const field = SvRV(ref);
                char key[sizeof(void *)];
                field_key(field, key);
                (void)Tarq_hv_store(new_table, key, (I32)sizeof key, Tarq_newRV(field), 0);
                if (SvTYPE(field) == SVt_PVHV) {
                    SV *const val = Tarq_hv_delete_ent((HV *)field, old_id, 0, 0);
                    if (val)
                        (void)Tarq_hv_store_ent((HV *)field, new_id, Tarq_newSVsv(val), 0);
                }
            }
            Tarq_av_store(content, 0, SvREFCNT_inc_simple_NN(new_id));
            Tarq_av_store(content, 1, (SV *)new_table);
        }
        (void)Tarq_hv_store_ent(registry, new_id, SvREFCNT_inc_simple_NN(trigger), 0);
    }
}

} // namespace

// _keyguard(\%hash, mode): makes the hash a field; returns its mode.
static void XS_Hash__Util__Keyguard__keyguard(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "href, mode", NULL);
    Tarq_xs_hold_args(ax, 2);
    SV *const href = TQ_stack_base[ax];
    const IV mode = SvIV(TQ_stack_base[ax + 1]);
    IV result = 0;
    if (mode && SvROK(href) && SvTYPE(SvRV(href)) == SVt_PVHV) {
        SV *const hv = SvRV(href);
        add_uvar_magic(hv, mode_2func(mode), NULL, 0, NULL);
        result = get_status(hv);
    }
    SV *const t = (TQ_op->private_ & OPpENTERSUB_HASTARG) ? PAD_SV(TQ_op->targ) : Tarq_sv_newmortal();
    Tarq_sv_setiv(t, result);
    SvSETMAGIC(t);
    Tarq_xs_result(ax, t);
}

// id($ref): the referent's id; any other argument unchanged.
static void XS_Hash__Util__Keyguard_id(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "ref", NULL);
    SV *const ref = TQ_stack_base[ax];
    Tarq_xs_result(ax, SvROK(ref) ? obj_id(ref) : ref);
}

// id_2obj($id): a reference to the registered object with that id.
static void XS_Hash__Util__Keyguard_id_2obj(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "id", NULL);
    SV *const trigger = ask_trigger(TQ_stack_base[ax]);
    if (trigger && SvROK(trigger))
        Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newRV(SvRV(trigger))));
    else
        Tarq_xs_result(ax, &TQ_sv_undef);
}

// register($obj, \%field ...): registers the object and marks the fields.
static void XS_Hash__Util__Keyguard_register(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "obj, ...", &items);
    Tarq_xs_hold_args(ax, items);
    SV *const obj = TQ_stack_base[ax];
    if (!SvROK(obj))
        Tarq_croak("Attempt to register a non-ref");
    SV *const result = Tarq_sv_2mortal(Tarq_newRV(SvRV(obj)));
    SV *const trigger = get_trigger(obj, obj_id(obj));
    for (I32 i = items - 1; i > 0; i--) {
        SV *const f = TQ_stack_base[ax + i];
        if (SvROK(f) && SvTYPE(SvRV(f)) == SVt_PVHV)
            mark_field(trigger, SvRV(f));
    }
    Tarq_xs_result(ax, result);
}

// CLONE($classname): re-keys every registered object (for this package).
static void XS_Hash__Util__Keyguard_CLONE(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "classname", NULL);
    STRLEN len;
    const char *const name = SvPV_const(TQ_stack_base[ax], len);
    if (len == 20 && memcmp(name, "Hash::Util::Keyguard", 20) == 0) {
        registry = get_ob_reg();
        fix_objects();
    }
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

// _active_fields($obj): the fields holding an entry for the object.
static void XS_Hash__Util__Keyguard__active_fields(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "obj", NULL);
    SV *const obj = TQ_stack_base[ax];
    SV **sp = TQ_stack_base + ax - 1;
    if (SvROK(obj)) {
        SV *const id = obj_id(obj);
        SV *const trigger = ask_trigger(id);
        AV *const content = trigger ? trigger_content(trigger) : NULL;
        if (content) {
            HV *const table = (HV *)AvARRAY(content)[1];
            Tarq_hv_iterinit(table);
            while (HE *const he = Tarq_hv_iternext(table)) {
                SV *const ref = HeVAL(he);
                if (SvROK(ref) && SvTYPE(SvRV(ref)) == SVt_PVHV && Tarq_hv_exists_ent((HV *)SvRV(ref), id, 0)) {
                    EXTEND(sp, 1);
                    *++sp = Tarq_sv_2mortal(Tarq_newRV(SvRV(ref)));
                }
            }
        }
    }
    TQ_stack_sp = sp;
}

namespace {

// The three test hooks: count every get, every set, or both.
void test_uvar(CV *cv, int which)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "svref, countref", NULL);
    Tarq_xs_hold_args(ax, 2);
    SV *const svref = TQ_stack_base[ax];
    SV *const countref = TQ_stack_base[ax + 1];
    if (SvROK(svref) && SvROK(countref)) {
        counter = SvRV(countref);
        Tarq_sv_setiv(counter, 0);
        SV *const target = SvRV(svref);
        if (which == 0)
            add_uvar_magic(target, inc_var, NULL, 0, counter);
        else if (which == 1)
            add_uvar_magic(target, NULL, inc_var, 0, counter);
        else
            add_uvar_magic(target, inc_var, inc_var, 0, NULL);
    }
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

} // namespace

static void XS_Hash__Util__Keyguard__test_uvar_get(CV *cv) { test_uvar(cv, 0); }
static void XS_Hash__Util__Keyguard__test_uvar_set(CV *cv) { test_uvar(cv, 1); }
static void XS_Hash__Util__Keyguard__test_uvar_same(CV *cv) { test_uvar(cv, 2); }

TQ_API void boot_Hash__Util__Keyguard(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.04", 4);
    const char *const file = "Keyguard.c";
    Tarq_newXS_flags("Hash::Util::Keyguard::_keyguard", XS_Hash__Util__Keyguard__keyguard, file, "$$", 0);
    Tarq_newXS_flags("Hash::Util::Keyguard::id", XS_Hash__Util__Keyguard_id, file, "$", 0);
    Tarq_newXS_flags("Hash::Util::Keyguard::id_2obj", XS_Hash__Util__Keyguard_id_2obj, file, "$", 0);
    Tarq_newXS_flags("Hash::Util::Keyguard::register", XS_Hash__Util__Keyguard_register, file, "$@", 0);
    Tarq_newXS("Hash::Util::Keyguard::CLONE", XS_Hash__Util__Keyguard_CLONE, file);
    Tarq_newXS("Hash::Util::Keyguard::_active_fields", XS_Hash__Util__Keyguard__active_fields, file);
    Tarq_newXS("Hash::Util::Keyguard::_test_uvar_get", XS_Hash__Util__Keyguard__test_uvar_get, file);
    Tarq_newXS("Hash::Util::Keyguard::_test_uvar_set", XS_Hash__Util__Keyguard__test_uvar_set, file);
    Tarq_newXS("Hash::Util::Keyguard::_test_uvar_same", XS_Hash__Util__Keyguard__test_uvar_same, file);
    registry = get_ob_reg();
    Tarq_xs_boot_end(ax);
}
