// Encryption: its methods work alike on the class value and on instances, which carry no
// data. Texts cross as ANSI bytes; cipher text as base64 on one line.
#include "hostlib/crypto/encryption_class.h"

#include <cstdio>
#include <memory>
#include <string>

#include "hostlib/common/base64.h"
#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/crypto/md5.h"
#include "hostlib/crypto/text_ciphers.h"
#include "hostlib/streams/stream_file.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// One list yields both the member enum and the names passed to DefineHostClass, so each enum value
// matches its member index.
#define ENCRYPTION_METHODS(X) X(md5) X(md5File) X(blowfishEncode) X(blowfishDecode) X(desEncode) X(desDecode)

enum Member {
#define AS_ENUM(name) k_##name,
    ENCRYPTION_METHODS(AS_ENUM)
#undef AS_ENUM
};

// Files are read in blocks of 65536 bytes.
constexpr size_t kFileBlock = 4096 * 16;

// Views a string's chars as bytes without copying; the view lasts only as long as the string.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

CScriptValue Md5File(CScriptEngine& e, std::u16string_view path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenStreamFile(path, "rb"), &std::fclose);
    // Null when the file cannot be opened or a read fails; an empty file gives the digest of no
    // bytes.
    if (!file) return MakeNull();
    Md5 md5;
    std::unique_ptr<uint8_t[]> block(new uint8_t[kFileBlock]);
    size_t n;
    while ((n = std::fread(block.get(), 1, kFileBlock, file.get())) > 0) md5.Update({block.get(), n});
    if (std::ferror(file.get())) return MakeNull();
    return FromNarrow(e, HexDigest(md5.Finish()));
}

// Decrypted text ends at its first NUL: the padding, or a NUL the text itself held.
CScriptValue PlainText(CScriptEngine& e, const std::vector<uint8_t>& bytes) {
    size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    return FromNarrow(e, reinterpret_cast<const char*>(bytes.data()), n);
}

// Encoders return the cipher bytes as base64. Decoders base64-decode first, so characters outside
// the alphabet are skipped and damaged input yields fewer bytes. The default case serves
// desDecode, the only member left here.
CScriptValue Cipher(CScriptEngine& e, int member, const std::string& password, const std::string& text) {
    switch (member) {
        case k_blowfishEncode: return FromNarrow(e, Base64Encode(BlowfishEncrypt(password, Bytes(text))));
        case k_desEncode: return FromNarrow(e, Base64Encode(TripleDesEncrypt(password, Bytes(text))));
        case k_blowfishDecode: return PlainText(e, BlowfishDecrypt(password, Base64Decode(text)));
        default: return PlainText(e, TripleDesDecrypt(password, Base64Decode(text)));
    }
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    // toString is answered before member lookup, so it works although it is not in the member
    // list.
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Encrpytion]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    // Unknown atoms return 0, unlike every handled case, which returns 1.
    if (member < 0) return 0;
    *result = MakeNull();
    if (member == k_md5 || member == k_md5File) {
        // md5 hashes the ANSI bytes of the string; md5File reads the file named by it.
        if (!IsString(args[0])) return 1;
        *result = member == k_md5 ? FromNarrow(e, HexDigest(Md5Of(Bytes(ToNarrow(args[0]))))) : Md5File(e, View(args[0]));
        return 1;
    }
    // The password comes first and the text second; both must be strings.
    if (!IsString(args[0]) || !IsString(args[1])) return 1;
    *result = Cipher(e, member, ToNarrow(args[0]), ToNarrow(args[1]));
    return 1;
}

}  // namespace

void RegisterEncryptionClass(CScriptEngine& e) {
    // Method ignores its self pointer, so the class value and the dataless instances that
    // ConstructDatalessInstance makes behave the same.
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        ENCRYPTION_METHODS(AS_NAME)
#undef AS_NAME
    }, {&Method, nullptr, &ConstructDatalessInstance}, {"Encryption"});
}

}  // namespace vantor::hostlib
