/* (not written yet) */
#ifndef TARQ_NUMERIC_H
#define TARQ_NUMERIC_H
#endif
