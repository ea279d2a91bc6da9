// The one call that gives every engine created afterwards the host classes: the projector
// and `nervac run` make it once at start, before creating an engine.
#pragma once

namespace vantor::hostlib {

// Adds the registrar of every class family built for this platform; calling it again adds
// nothing twice.
void RegisterHostClasses();

}  // namespace vantor::hostlib
