// The projector as the host classes see it: its frame, the movie window, message filters in
// the application's pre-translation, and a pump for scripts that wait.
#pragma once

#include "hostlib/host_context.h"

namespace vantor {

// Installs the projector's host context (once, at start-up).
void InstallHostContext();

}  // namespace vantor
