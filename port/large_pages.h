// Large buffers (whole files, inflated streams, mail messages of tens of megabytes) are
// touched once per 2 MB page instead of once per 4 KB page where the system offers that:
// faulting small pages in is most of the cost of filling such a buffer. A hint only; call it
// on storage that was reserved but not yet written.
#pragma once

#include <cstddef>

namespace vantor {

void AdviseLargePages(void* data, size_t size);

}  // namespace vantor
