/* (not written yet) */
#ifndef TARQ_HV_H
#define TARQ_HV_H
#endif
