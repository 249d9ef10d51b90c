/* (not written yet) */
#ifndef TARQ_UTF8_H
#define TARQ_UTF8_H
#endif
