/* (not written yet) */
#ifndef TARQ_MEMORY_H
#define TARQ_MEMORY_H
#endif
