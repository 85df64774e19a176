// Native copies of the differential fixtures (fixtures/programs.c).
#pragma once

#include <cstdint>

extern "C" {
// All of these are declared inside extern "C", so they link to the C definitions in
// native_programs.c without C++ name mangling; unaligned_words is left incomplete, so callers can
// only pass pointers to it.
struct unaligned_words;
int native_classify(int x, int y);
uint32_t native_crc32(const unsigned char* data, int len);
void native_insertion_sort(int* a, int n);
void native_matmul4(const float* a, const float* b, float* out, int repeat);
double native_dot_double(const double* a, const double* b, int n);
float native_poly(float x);
int native_float_to_int(float x, double y);
long long native_mix64(long long a, long long b);
int native_compare64(long long a, long long b);
int native_twice(int x);
int native_negate(int x);
// fns points to count functions, each taking and returning an int.
int native_apply_all(int (**fns)(int), int count, int x);
int native_read_unaligned(const unaligned_words* p);
void native_write_unaligned(unaligned_words* p, int value);
void native_copy_bytes(unsigned char* dst, const unsigned char* src, int n);
short native_halves(short* h, int n);
int native_divide(int a, int b);
uint32_t native_divide_unsigned(uint32_t a, uint32_t b);
int native_recursive_fib(int n);
int native_state_machine(const int* inputs, int n);
// This and the two other *_state functions return pointers rather than values, so a caller reads
// the ints through them after calls.
int* native_state_table(void);
int native_float_predicates(float a, float b);
int native_double_predicates(double a, double b);
void native_fir8(const float* in, float* out, int n);
int native_weighted_sum(const unsigned char* p, int n);
int* native_weighted_state(void);
int* native_histogram_state(void);
int native_mean_and_spread(const int* v, int n, int buckets);
// The fixtures' kept state (the state machine's table, the running totals, the histogram) as at
// the program's start.
void native_reset_state(void);
}
