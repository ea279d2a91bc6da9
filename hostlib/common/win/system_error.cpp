/*
 * Looks up the system message for an error code, strips the trailing line breaks, and stores the
 * text in the engine's message buffer converted to ANSI.
 */
#include "hostlib/common/win/system_error.h"

#include <windows.h>

#include <string>

#include "port/code_page.h"

namespace vantor::hostlib {

void ReportSystemError(nerva::CScriptEngine& engine, uint32_t code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When FormatMessageW fails, text stays null and n is 0, so the stored message is empty.
    std::u16string message(reinterpret_cast<const char16_t*>(text ? text : L""), n);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r')) message.pop_back();
    nerva::SetMessage(engine, vantor::WideToAnsi(message));
}

}  // namespace vantor::hostlib
