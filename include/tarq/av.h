/* (not written yet) */
#ifndef TARQ_AV_H
#define TARQ_AV_H
#endif
