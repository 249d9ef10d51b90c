/* (not written yet) */
#ifndef TARQ_SCOPE_H
#define TARQ_SCOPE_H
#endif
