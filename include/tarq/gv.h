/* (not written yet) */
#ifndef TARQ_GV_H
#define TARQ_GV_H
#endif
