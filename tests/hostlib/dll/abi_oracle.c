/* Functions with known answers for the native-call tests: every argument of every kind
   leaves its own trace in the result, so an argument in the wrong register, a lost sign or
   a wrongly passed structure shows as a wrong number. */
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#ifdef _WIN32
#define ORACLE __declspec(dllexport)
#else
#define ORACLE __attribute__((visibility("default")))
#endif

/* Mixed integer and floating arguments in the six first positions and beyond. */
ORACLE double mixed_args(int8_t a, float b, int32_t c, double d, int64_t e, float f, int16_t g) {
    return a * 1.0 + b * 10.0 + c * 100.0 + d * 1000.0 + (double)e * 10000.0 + f * 100000.0 + g * 1000000.0;
}

ORACLE float half_float(float x) { return x / 2.0f; }
ORACLE int64_t add_64(int64_t a, int64_t b) { return a + b; }
ORACLE uint8_t byte_255(void) { return 255; }
ORACLE int16_t short_negative(void) { return -2; }
ORACLE uint32_t ulong_max(void) { return 0xFFFFFFFFu; }
ORACLE int32_t identity(int32_t x) { return x; }

struct S1 { uint8_t a; };
struct S2 { uint8_t a, b; };
struct S3 { uint8_t a, b, c; };
struct S4 { uint16_t a, b; };
struct S8 { int32_t a, b; };
struct S12 { int32_t a, b, c; };
struct S16 { int64_t a, b; };

/* Each structure taken by value gives a weighted sum of its fields; the extra integer after
   it shows that the following argument did not move. */
ORACLE int64_t take_s1(struct S1 s, int32_t after) { return s.a * 10 + after; }
ORACLE int64_t take_s2(struct S2 s, int32_t after) { return s.a * 100 + s.b * 10 + after; }
ORACLE int64_t take_s3(struct S3 s, int32_t after) { return s.a * 1000 + s.b * 100 + s.c * 10 + after; }
ORACLE int64_t take_s4(struct S4 s, int32_t after) { return s.a * 1000 + s.b * 10 + after; }
ORACLE int64_t take_s8(struct S8 s, int32_t after) { return (int64_t)s.a * 1000 + s.b * 10 + after; }
ORACLE int64_t take_s12(struct S12 s, int32_t after) { return (int64_t)s.a * 10000 + s.b * 1000 + s.c * 10 + after; }
ORACLE int64_t take_s16(struct S16 s, int32_t after) { return s.a * 1000 + s.b * 10 + after; }

ORACLE struct S3 make_s3(uint8_t base) { struct S3 s = {base, (uint8_t)(base + 1), (uint8_t)(base + 2)}; return s; }
ORACLE struct S8 make_s8(int32_t base) { struct S8 s = {base, -base}; return s; }
ORACLE struct S12 make_s12(int32_t base) { struct S12 s = {base, base * 2, base * 3}; return s; }
ORACLE struct S16 make_s16(int64_t base) { struct S16 s = {base, base * -2}; return s; }

/* Variadic: doubles after a count, as printf-like functions take them. */
ORACLE double sum_varargs(int count, ...) {
    va_list list;
    va_start(list, count);
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += va_arg(list, double) * (i + 1);
    va_end(list);
    return sum;
}

/* By address: values written through pointers of each width. */
ORACLE void write_negative(int8_t* c, int16_t* s, int32_t* l, int64_t* ll) {
    *c = -1, *s = -2, *l = -3, *ll = -4;
}
ORACLE void write_unsigned(uint8_t* b, uint16_t* s, uint32_t* l) { *b = 200, *s = 65000, *l = 4000000000u; }
ORACLE void scale_doubles(double* d, float* f) { *d *= 3, *f *= 4; }
ORACLE int32_t shout(char* text) {
    int32_t n = 0;
    for (; text[n]; ++n)
        if (text[n] >= 'a' && text[n] <= 'z') text[n] = (char)(text[n] - 32);
    return n;
}
ORACLE int32_t wide_length(const uint16_t* text) {
    int32_t n = 0;
    while (text[n]) ++n;
    return n;
}
ORACLE void fill_buffer(uint8_t* buffer, int32_t size) {
    for (int32_t i = 0; i < size; ++i) buffer[i] = (uint8_t)(i * 3);
}
ORACLE const char* greeting(void) { return "hello from native"; }
ORACLE const uint16_t* wide_greeting(void) {
    static const uint16_t text[] = {'w', 'i', 'd', 'e', 0x3A9, 0};
    return text;
}

/* Callbacks. */
ORACLE int32_t apply_twice(int32_t (*fn)(int32_t, int32_t), int32_t a, int32_t b) { return fn(fn(a, b), b); }
ORACLE double apply_double(double (*fn)(double, float), double x) { return fn(x, 0.5f); }
ORACLE int64_t count_calls(void (*fn)(int64_t), int32_t times) {
    for (int32_t i = 0; i < times; ++i) fn(-(int64_t)i);
    return times;
}
