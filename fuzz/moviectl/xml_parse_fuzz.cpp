// Arbitrary text as an XML document a movie loads: parsed with and without white space, written
// back and parsed again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "moviectl/format/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool ignoreWhite : {false, true}) {
    moviectl::XmlDocument doc = moviectl::parseXml(text, ignoreWhite);
    std::string written = moviectl::writeXml(doc.root);
    moviectl::parseXml(written, ignoreWhite);
  }
  return 0;
}
