/* (not written yet) */
#ifndef TARQ_COP_H
#define TARQ_COP_H
#endif
