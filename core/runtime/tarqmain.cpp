/* The program entry of tarq: constructs an interpreter, parses the program,
 * runs it and tears the interpreter down; the exit status is the low
 * byte of the status the program left. */
#include "tarq/tarq.h"
#include "pending.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* Registers the extensions linked into the program: the loader. */
static void xs_init(void) { Tarq_newXS("DaviVavere::boot_DaviVavere", boot_DaviVavere, __FILE__); }

int main(int argc, char **argv, char **env)
{
    Tarq_sys_init3(&argc, &argv, &env);
    TarqInterpreter *my_tarq = NULL;
    if (!TQ_do_undump) {
        my_tarq = tarq_alloc();
        if (!my_tarq)
            exit(1);
        tarq_construct(my_tarq);
        TQ_tarq_destruct_level = 0;
    }
    TQ_exit_flags |= EXIT_FLAG_END_AT_DESTRUCT;
    if (!tarq_parse(my_tarq, xs_init, argc, argv, NULL))
        (void)tarq_run(my_tarq);

    /* No signal may reach the interpreter's handler once its state is
     * being freed.  Asking about signals the C library keeps for itself
     * fails with EINVAL: errno is kept as the program left it, since the
     * END blocks still run and a die there takes its exit status from
     * $!. */
    const int saved_errno = errno;
    for (int i = 0; TQ_sig_name[i]; i++)
        if (TQ_sig_num[i] > 0 && Tarq_rsignal_state(TQ_sig_num[i]) == TQ_csighandlerp)
            Tarq_rsignal(TQ_sig_num[i], SIG_DFL);
    errno = saved_errno;

    const int exitstatus = tarq_destruct(my_tarq);
    tarq_free(my_tarq);
    Tarq_sys_term();
    exit(exitstatus);
}
