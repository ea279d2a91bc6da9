// Windows: the charset follows the ANSI code page; content types are the "Content Type"
// values under the classes root, keyed by extension.
#include "hostlib/mail/system_mail_info.h"

#include <windows.h>

namespace vantor::hostlib::mail {

namespace {

constexpr DWORD kMaxContentType = 64;

}  // namespace

std::string AnsiCharset() {
    switch (GetACP()) {
        case 932: return "iso-2022-jp";
        case 936: return "gb2312";
        case 949: return "iso-2022-kr";
        case 950: return "big5";
        case 1250: return "iso-8859-2";
        case 1251: return "iso-8859-5";
        default: return "iso-8859-1";
    }
}

std::string ContentTypeForExtension(std::string_view extension) {
    std::string key(extension);
    char value[kMaxContentType + 1] = {};
    DWORD size = kMaxContentType;
    if (!key.empty() && RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), "Content Type", RRF_RT_REG_SZ, nullptr, value,
                                     &size) == ERROR_SUCCESS && value[0] != '\0')
        return value;
    return "application/octet-stream";
}

}  // namespace vantor::hostlib::mail
