// What mail asks of the system: the charset that names the ANSI code page's bytes, and the
// content type registered for a file extension.
#pragma once

#include <string>
#include <string_view>

namespace vantor::hostlib::mail {

std::string AnsiCharset();
// extension with its dot (".png"); "application/octet-stream" when none is registered.
std::string ContentTypeForExtension(std::string_view extension);

}  // namespace vantor::hostlib::mail
