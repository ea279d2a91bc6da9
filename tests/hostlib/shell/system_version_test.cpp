/*
 * Checks that SystemVersionText turns a SystemVersion into one line. A name is chosen from the
 * family, major, minor and build and from the fifth field, which when false picks the server name
 * for the same numbers. Then come major, two-digit minor and four-digit build joined by dots, and
 * the service-pack text after a space. A version with no known name starts with an empty name, so
 * its text begins with a space.
 */
#include "hostlib/shell/system_version.h"

#include <gtest/gtest.h>

namespace vantor::hostlib {
namespace {

struct VersionCase {
    SystemVersion version;
    const char* text;
};

TEST(SystemVersionText, NamesOldAndCurrentSystems) {
    using F = SystemFamily;
    const VersionCase cases[] = {
        {{F::Win32s, 3, 10, 0, true, ""}, "Windows 32s 3.10.0000 "},
        {{F::Consumer, 4, 0, 950, true, "B"}, "Windows 95 4.00.0950 B"},
        {{F::Consumer, 4, 10, 2222, true, ""}, "Windows 98 4.10.2222 "},
        {{F::Consumer, 4, 90, 3000, true, ""}, "Windows ME 4.90.3000 "},
        {{F::NT, 4, 0, 1381, true, "Service Pack 6"}, "Windows NT 4.00.1381 Service Pack 6"},
        {{F::NT, 5, 0, 2195, true, ""}, "Windows 2000 5.00.2195 "},
        {{F::NT, 5, 1, 2600, true, "Service Pack 3"}, "Windows XP 5.01.2600 Service Pack 3"},
        {{F::NT, 5, 2, 3790, false, ""}, "Windows Server 2003 5.02.3790 "},
        {{F::NT, 6, 1, 7601, true, "Service Pack 1"}, "Windows 7 6.01.7601 Service Pack 1"},
        {{F::NT, 6, 3, 9600, false, ""}, "Windows Server 2012 R2 6.03.9600 "},
        {{F::NT, 10, 0, 19045, true, ""}, "Windows 10 10.00.19045 "},
        {{F::NT, 10, 0, 22631, true, ""}, "Windows 11 10.00.22631 "},
        {{F::NT, 10, 0, 20348, false, ""}, "Windows Server 2022 10.00.20348 "},
        // Only the low 16 bits of the build number are shown; an unknown version gets no name.
        {{F::NT, 10, 0, 0x10000 + 7, true, ""}, "Windows 11 10.00.0007 "},
        {{F::NT, 6, 4, 9841, true, ""}, " 6.04.9841 "},
        {{F::NT, 11, 0, 1, true, ""}, " 11.00.0001 "},
    };
    // Each case's text must match exactly, including the trailing space when the service-pack text
    // is empty.
    for (const VersionCase& c : cases) EXPECT_EQ(SystemVersionText(c.version), c.text);
}

}  // namespace
}  // namespace vantor::hostlib
