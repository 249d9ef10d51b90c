/* (not written yet) */
#ifndef TARQ_MG_H
#define TARQ_MG_H
#endif
