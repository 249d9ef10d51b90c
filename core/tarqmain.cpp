/* The program entry of tarq: constructs an interpreter, parses the program,
 * runs it and tears the interpreter down. */
#include "tarq/tarq.h"
#include "pending.h"

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    Tarq_pending("tarq_parse");
}
