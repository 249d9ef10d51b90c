/* (not written yet) */
#ifndef TARQ_REGEXP_H
#define TARQ_REGEXP_H
#endif
