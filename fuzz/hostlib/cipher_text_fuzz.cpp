// The decoders of mail and Encryption text: base64 and quoted-printable of any text, and
// decryption of any length under any password (the first byte says how much of the input is
// password).
#include <cstdlib>
#include <string_view>

#include "hostlib/common/base64.h"
#include "hostlib/common/quoted_printable.h"
#include "hostlib/crypto/md5.h"
#include "hostlib/crypto/text_ciphers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::hostlib;
    if (size == 0) return 0;
    size_t passwordSize = std::min<size_t>(data[0], size - 1);
    std::string_view password(reinterpret_cast<const char*>(data + 1), passwordSize);
    std::string_view rest(reinterpret_cast<const char*>(data + 1 + passwordSize), size - 1 - passwordSize);
    std::vector<uint8_t> bytes = Base64Decode(rest);
    if (BlowfishDecrypt(password, bytes).size() != (bytes.size() + 7) / 8 * 8) std::abort();
    if (TripleDesDecrypt(password, bytes).size() != (bytes.size() + 7) / 8 * 8) std::abort();
    // Encrypting and decrypting whole blocks gives them back.
    std::vector<uint8_t> blocks(bytes.begin(), bytes.begin() + bytes.size() / 8 * 8);
    if (BlowfishDecrypt(password, BlowfishEncrypt(password, blocks)) != blocks) std::abort();
    if (Base64Decode(Base64Encode(bytes)) != bytes) std::abort();
    Md5Of(bytes);
    std::vector<uint8_t> decoded = QuotedPrintableDecode(rest);
    if (decoded.size() > rest.size()) std::abort();
    if (QuotedPrintableDecode(QuotedPrintableEncode(bytes)).size() < bytes.size()) std::abort();
    return 0;
}
