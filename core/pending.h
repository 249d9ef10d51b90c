/* Placeholders for functions that later steps build (see pending.cpp). */
#ifndef TARQ_CORE_PENDING_H
#define TARQ_CORE_PENDING_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

[[noreturn]] void Tarq_pending(const char *name);

#endif
