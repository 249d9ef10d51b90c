/* The interpreter's C interface: the only header an extension includes.
 * It brings in the value model, the stacks, ops, I/O layers and the
 * exported functions (Tarq_*, TarqIO_*) and variables (TQ_*). */
#ifndef TARQ_TARQ_H
#define TARQ_TARQ_H

#include "tarq/types.h"

/* Components, in dependency order.  Each header declares its own records,
 * macros, exported functions and interpreter variables. */
#include "tarq/memory.h"   /* allocation wrappers, string copies */
#include "tarq/jmpenv.h"   /* non-local exit frames */
#include "tarq/numeric.h"  /* number parsing */
#include "tarq/locale.h"   /* numeric locale state */
#include "tarq/utf8.h"     /* UTF-8 codec */
#include "tarq/sv.h"       /* value heads, bodies, flags, constructors */
#include "tarq/ptr_table.h" /* address-to-address tables */
#include "tarq/regexp.h"   /* compiled patterns and the engine table */
#include "tarq/scope.h"    /* argument, mark, scope, temporaries and save stacks */
#include "tarq/hv.h"       /* hashes and the shared key-string table */
#include "tarq/av.h"       /* arrays */
#include "tarq/gv.h"       /* globs and stashes */
#include "tarq/mro.h"      /* method resolution order */
#include "tarq/mg.h"       /* magic */
#include "tarq/op.h"       /* op records and op tables */
#include "tarq/pad.h"      /* lexical pads */
#include "tarq/cop.h"      /* statements and the context stack */
#include "tarq/embed.h"    /* calls into the language */
#include "tarq/parser.h"   /* parser state and token codes */
#include "tarq/taint.h"    /* taint checks */
#include "tarq/tarqio.h"   /* layered I/O */
#include "tarq/dump.h"     /* display forms of strings */
#include "tarq/pack.h"     /* pack and unpack */
#include "tarq/sort.h"     /* sorting value arrays */
#include "tarq/doop.h"     /* string helpers of the op functions */
#include "tarq/universal.h" /* version objects, built-in packages */
#include "tarq/tarqvars.h" /* lifecycle, run loop, processes, signals */
#include "tarq/mathoms.h"  /* older names of the interface */
#include "tarq/xsub.h"     /* helpers of compiled extension functions */
#include "tarq/xsrecord.h" /* records owned by blessed objects */

#endif
