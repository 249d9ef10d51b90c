/* (not written yet) */
#ifndef TARQ_PARSER_H
#define TARQ_PARSER_H
#endif
