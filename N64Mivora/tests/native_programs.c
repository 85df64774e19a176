/* The differential fixtures compiled natively, their names prefixed with native_. */
#define FN(name) native_##name
#include "fixtures/programs.c"

/* The state the fixtures keep between calls, back to what the program starts with: each
   translated copy is loaded afresh into its own console RAM, so the native copy it is compared
   with starts afresh too, however many comparisons ran before in this process. */
void native_reset_state(void) {
    static const int initial_totals[4] = {100, 200, 300, 400};
    for (int i = 0; i < 8; i++) table_state[i] = 0;
    for (int i = 0; i < 4; i++) running_totals[i] = initial_totals[i];
    for (int i = 0; i < 8; i++) histogram[i] = 0;
}
