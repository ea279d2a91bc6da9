/* The function the call benchmark registers: as little work as a call can do. */
#include <stdint.h>

#ifdef _WIN32
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
int32_t next_value(int32_t x) {
    return x + 1;
}
