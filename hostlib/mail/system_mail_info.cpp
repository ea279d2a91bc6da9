// Other systems: text is Windows-1252 (port/code_page.h) and no types are registered.
#include "hostlib/mail/system_mail_info.h"

namespace vantor::hostlib::mail {

std::string AnsiCharset() { return "iso-8859-1"; }

std::string ContentTypeForExtension(std::string_view) { return "application/octet-stream"; }

}  // namespace vantor::hostlib::mail
