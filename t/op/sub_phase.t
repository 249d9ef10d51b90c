# requires: programs
# Phase blocks run in their orders (BEGIN at once, UNITCHECK and CHECK
# last defined first, INIT in definition order, END last defined first);
# redefining a sub or a constant sub and a prototype that differs from the
# declaration warn, each at the line of the definition.
