/* (not written yet) */
#ifndef TARQ_JMPENV_H
#define TARQ_JMPENV_H
#endif
