// Prints what the build's Config module needs to know about this machine
// and this interpreter, one "key value" line each: type sizes, the byte
// order, and the signal table exactly as the interpreter builds it
// ("sig NAME NUMBER" lines in table order).
#include "tarq/tarq.h"

#include <stdio.h>
#include <unistd.h>

int main()
{
    Tarq_init_signal_tables();
    printf("ivsize %zu\n", sizeof(IV));
    printf("uvsize %zu\n", sizeof(UV));
    printf("nvsize %zu\n", sizeof(NV));
    printf("ptrsize %zu\n", sizeof(void *));
    printf("intsize %zu\n", sizeof(int));
    printf("longsize %zu\n", sizeof(long));
    printf("shortsize %zu\n", sizeof(short));
    printf("longlongsize %zu\n", sizeof(long long));
    printf("doublesize %zu\n", sizeof(double));
    printf("longdblsize %zu\n", sizeof(long double));
    printf("sizesize %zu\n", sizeof(size_t));
    printf("lseeksize %zu\n", sizeof(off_t));
    printf("uidsize %zu\n", sizeof(uid_t));
    printf("gidsize %zu\n", sizeof(gid_t));
    // Byte order: the digits of the bytes of 0x0807060504030201 in memory.
    const UV order = (UV)0x0807060504030201ULL;
    char text[sizeof(UV) + 1];
    for (size_t i = 0; i < sizeof(UV); i++)
        text[i] = (char)('0' + ((const unsigned char *)&order)[i]);
    text[sizeof(UV)] = '\0';
    printf("byteorder %s\n", text);
    printf("sig_count %d\n", (int)TARQ_SIG_SLOTS);
    for (int i = 0; TQ_sig_name[i]; i++)
        printf("sig %s %d\n", TQ_sig_name[i], TQ_sig_num[i]);
    return 0;
}
