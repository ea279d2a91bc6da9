#include "hostlib/shell/win/com_apartment.h"

#include <objbase.h>

namespace vantor::hostlib {

void EnsureComApartment() {
    // A thread that is already in an apartment keeps it; the call is then only counted, and
    // the count is never given back, so the apartment outlives every object made in it.
    thread_local bool joined = false;
    if (joined) return;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    joined = true;
}

}  // namespace vantor::hostlib
