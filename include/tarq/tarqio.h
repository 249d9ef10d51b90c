/* (not written yet) */
#ifndef TARQ_TARQIO_H
#define TARQ_TARQIO_H
#endif
