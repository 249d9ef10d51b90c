/* (not written yet) */
#ifndef TARQ_PAD_H
#define TARQ_PAD_H
#endif
