// COM for the shell's link objects: the thread joins a single-threaded apartment the first
// time a class needs one (the projector has done so at start; `nervac run` and tests have not).
#pragma once

namespace vantor::hostlib {

void EnsureComApartment();

}  // namespace vantor::hostlib
