/* Basic types of the C interface: the integer and float types every value
 * is built from, the sized integers, and the export markers.  IV and UV are
 * pointer-sized (64-bit here): addresses are kept in integer slots. */
#ifndef TARQ_TYPES_H
#define TARQ_TYPES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "tarq/tarqconfig.h"

#ifndef __cplusplus
#error "the tarq interface is compiled as C++"
#endif

/* Exported functions and variables of the interpreter: C linkage, visible
 * to extensions loaded with dlopen.  Everything else in core is hidden. */
#define TQ_API extern "C" __attribute__((visibility("default")))
#define TQ_NORETURN [[noreturn]]
#define TQ_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define TQ_LIKELY(x) __builtin_expect(!!(x), 1)
#define TQ_UNLIKELY(x) __builtin_expect(!!(x), 0)

typedef int8_t I8;
typedef uint8_t U8;
typedef int16_t I16;
typedef uint16_t U16;
typedef int32_t I32;
typedef uint32_t U32;
typedef int64_t I64;
typedef uint64_t U64;

typedef int64_t IV;       /* the interpreter's integer */
typedef uint64_t UV;      /* and its unsigned twin */
typedef double NV;        /* the interpreter's floating-point number */
typedef size_t STRLEN;    /* string lengths and sizes */
typedef ssize_t SSize_t;  /* array indexes, list lengths, match offsets */
typedef size_t Size_t;
typedef intptr_t PTRV;    /* an address as an integer */

#define IV_MAX INT64_MAX
#define IV_MIN INT64_MIN
#define UV_MAX UINT64_MAX
#define UV_MIN ((UV)0)
#define I32_MAX INT32_MAX
#define I32_MIN INT32_MIN
#define U32_MAX UINT32_MAX
#define I16_MAX INT16_MAX
#define I16_MIN INT16_MIN
#define U16_MAX UINT16_MAX
#define U8_MAX UINT8_MAX
#define SSize_t_MAX ((SSize_t)(SIZE_MAX >> 1))
#define IVSIZE ((int)sizeof(IV))
#define UVSIZE ((int)sizeof(UV))
#define NVSIZE ((int)sizeof(NV))
#define PTRSIZE ((int)sizeof(void *))

/* IV_MAX + 1 and UV_MAX + 1 as doubles: the thresholds of float-to-integer
 * conversions.  2^53 is the largest span in which every integer is an
 * exact double. */
#define TQ_IV_MAX_P1 9223372036854775808.0
#define TQ_UV_MAX_P1 18446744073709551616.0
#define TQ_NV_EXACT_MAX 9007199254740992.0


/* The records of the value model and their neighbours.  Every container
 * (AV, HV, CV, GV, IO) shares the four-word head of SV, so a pointer to any
 * of them may be used as an SV pointer. */
typedef struct sv SV;
typedef struct av AV;
typedef struct hv HV;
typedef struct cv CV;
typedef struct gv GV;
typedef struct io IO;
typedef struct gp GP;
typedef struct he HE;
typedef struct hek HEK;
typedef struct magic MAGIC;
typedef struct MagicVtbl MagicVtbl;
typedef struct regexp regexp;  /* the body of a compiled pattern */
typedef struct sv REGEXP;      /* a compiled pattern is a value of kind REGEXP */
typedef struct op OP;
typedef struct cop COP;
typedef struct unop UNOP;
typedef struct binop BINOP;
typedef struct logop LOGOP;
typedef struct listop LISTOP;
typedef struct pmop PMOP;
typedef struct svop SVOP;
typedef struct padop PADOP;
typedef struct pvop PVOP;
typedef struct loop LOOP;
typedef struct padlist PADLIST;
typedef struct jmpenv JMPENV;
typedef struct context_entry context_entry;
typedef struct stackinfo stackinfo;
typedef struct parser_state parser_state;
typedef struct refcounted_he refcounted_he;
typedef struct TarqIO_funcs TarqIO_funcs;
typedef struct TarqIOBase TarqIOBase; /* one I/O layer record */
typedef TarqIOBase *TarqIO;            /* a handle-table slot holds its top layer; TarqIO * is the handle */
typedef struct TarqIO_list TarqIO_list;
typedef struct reg_engine reg_engine;
typedef struct ptr_table ptr_table;

/* An op function and a compiled (extension) function. */
typedef OP *(*Tarq_ppaddr_t)(OP *op);
typedef void (*XSUB)(CV *);

#define PTR2IV(p) ((IV)(PTRV)(p))
#define PTR2UV(p) ((UV)(PTRV)(p))
#define INT2PTR(type, i) ((type)(PTRV)(i))
#define PTR2nat(p) ((PTRV)(p))

#endif
