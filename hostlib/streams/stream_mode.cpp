// The open-mode rules of FileStream, shared by both platforms.
#include <string>

#include "hostlib/streams/stream_file.h"

namespace vantor::hostlib {

bool StreamOpenMode(std::u16string_view given, std::string& mode) {
    mode.clear();
    if (given.empty()) return false;
    if (given[0] != u'r' && given[0] != u'w' && given[0] != u'a') return false;
    mode.push_back(char(given[0]));
    // Each flag the runtime knows may appear once; "t" and "b" both mean binary here.
    const std::string_view flags = "+bDTRSNcn";
    for (char16_t c : given.substr(1)) {
        char flag = c == u't' ? 'b' : char(c);
        if (c > 0x7F || flags.find(flag) == std::string_view::npos) return false;
        if (mode.find(flag) != std::string::npos) {
            if (flag == 'b') continue;
            return false;
        }
        mode.push_back(flag);
    }
    if (mode.find('b') == std::string::npos) mode.push_back('b');
    return true;
}

}  // namespace vantor::hostlib
