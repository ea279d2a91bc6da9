// FontObject's native data: a system font record with the colour (0xRRGGBB) and the size in
// points, and how it becomes the font the system draws with on a device.
#pragma once

#include <windows.h>

#include "runtime/value.h"

namespace vantor::hostlib {

struct CFontData {
    LOGFONTW font{};
    uint32_t color = 0;
    int32_t points = 0;
};

// The FontObject's data, or null for any other value.
CFontData* FontDataOf(const nerva::CScriptValue& value);
// A new FontObject holding the data.
nerva::CScriptValue NewFontObject(nerva::CScriptEngine& engine, const CFontData& data);
// The record with the height for the device's vertical resolution.
LOGFONTW SystemFont(const CFontData& data, HDC device);
// 0xRRGGBB and the system's 0x00BBGGRR, either way.
inline uint32_t SwapRedBlue(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

}  // namespace vantor::hostlib
