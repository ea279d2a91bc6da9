// Outlines of the system's fonts for text in device fonts: the printable ASCII and Latin-1
// characters and Latin Extended-A of a font, read through GDI as quadratic outlines in an em
// square of 1024 units.
#pragma once

#include <memory>
#include <string>

#include "moviectl/format/swf.h"

namespace moviectl {

// `_sans`, `_serif` and `_typewriter` name the usual faces; other names are looked up as
// they are. Null when the system has no such font.
std::shared_ptr<const FontDef> loadDeviceFont(const std::string& name, bool bold, bool italic);

}  // namespace moviectl
