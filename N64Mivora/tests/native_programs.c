/* The differential fixtures compiled natively, their names prefixed with native_. */
#define FN(name) native_##name
#include "fixtures/programs.c"
