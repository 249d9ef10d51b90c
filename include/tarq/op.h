/* (not written yet) */
#ifndef TARQ_OP_H
#define TARQ_OP_H
#endif
