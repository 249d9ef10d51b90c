/* (not written yet) */
#ifndef TARQ_SV_H
#define TARQ_SV_H
#endif
