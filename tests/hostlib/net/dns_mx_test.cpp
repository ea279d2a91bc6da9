// The MX answer reader on answers as servers write them and as they must not be read: wrong
// identifiers, types and classes, records running past the message, pointer loops.
#include <gtest/gtest.h>

#include "hostlib/net/dns_mx.h"
#include "hostlib/net/interface_table.h"

namespace vantor::hostlib::net {
namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& m, std::initializer_list<int> bytes) {
    for (int b : bytes) m.push_back(uint8_t(b));
}

// The query's own bytes turned into a response header with `answers` records following.
Bytes Response(int answers) {
    Bytes m = MxQuery("example.test");
    m[2] = 0x81;
    m[3] = 0x80;
    m[7] = uint8_t(answers);
    return m;
}

// One MX record whose owner is the question's name (pointer to offset 12).
void Mx(Bytes& m, int preference, std::initializer_list<int> exchange, int type = 15, int cls = 1) {
    Append(m, {0xC0, 12, 0, type, 0, cls, 0, 0, 0, 60, 0, int(2 + exchange.size()), preference >> 8, preference & 0xFF});
    Append(m, exchange);
}

TEST(DnsMx, QueryLayout) {
    EXPECT_EQ(MxQuery("mx.example.test."), (Bytes{'F', 'F', 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 'm', 'x', 7, 'e', 'x', 'a', 'm', 'p', 'l',
                                                  'e', 4, 't', 'e', 's', 't', 0, 0, 15, 0, 1}));
    for (const std::string& bad : {std::string(), std::string("."), std::string("a..b"), std::string(64, 'a'),
                                   std::string(300, 'a')})
        EXPECT_TRUE(MxQuery(bad).empty()) << bad;
}

TEST(DnsMx, AnswersInOrderWithCompression) {
    Bytes m = Response(3);
    Mx(m, 20, {4, 'm', 'a', 'i', 'l', 0xC0, 12});
    Mx(m, 10, {3, 'm', 'x', '1', 0xC0, 12}, 16);  // a TXT record: skipped
    Mx(m, 5, {2, 'm', 'x', 0xC0, 12});
    std::optional<std::vector<MxRecord>> records = ParseMxAnswer(m);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].name, "mail.example.test");
    EXPECT_EQ((*records)[0].preference, 20);
    EXPECT_EQ((*records)[1].name, "mx.example.test");
}

TEST(DnsMx, MalformedAnswersGiveNothing) {
    struct Case { const char* name; Bytes message; } cases[] = {
        {"empty", {}},
        {"wrong id", [] { Bytes m = Response(0); m[0] = 'X'; return m; }()},
        {"not a response", [] { Bytes m = Response(0); m[2] = 0x01; return m; }()},
        {"error code", [] { Bytes m = Response(0); m[3] = 0x83; return m; }()},
        {"more answers than present", [] { Bytes m = Response(2); Mx(m, 1, {1, 'a', 0}); return m; }()},
        {"record past the end", [] { Bytes m = Response(1); Mx(m, 1, {1, 'a', 0}); m.resize(m.size() - 2); return m; }()},
        {"name past its record", [] { Bytes m = Response(1); Mx(m, 1, {1, 'a', 0}); m[m.size() - 6] = 1; return m; }()},
        {"pointer to itself", [] { Bytes m = Response(1); size_t at = m.size() + 14; Mx(m, 1, {0xC0, 0}); m[at + 1] = uint8_t(at); return m; }()},
        {"pointer forwards", [] { Bytes m = Response(1); Mx(m, 1, {0xC0, 0xFF}); return m; }()},
        {"pointer loop", [] { Bytes m = Response(1); size_t at = m.size() + 14; Mx(m, 1, {1, 'a', 0xC0, 0}); m[at + 3] = uint8_t(at); return m; }()},
        {"label type 0x40", [] { Bytes m = Response(1); Mx(m, 1, {0x41, 'a', 0}); return m; }()},
        {"question cut", [] { Bytes m = Response(0); m.resize(20); return m; }()},
    };
    for (const Case& c : cases) EXPECT_FALSE(ParseMxAnswer(c.message)) << c.name;
    Bytes wrongClass = Response(1);
    Mx(wrongClass, 1, {1, 'a', 0}, 15, 3);
    EXPECT_EQ(ParseMxAnswer(wrongClass)->size(), 0u);
}

// The interface texts of IPConfig, beside the look-up since both describe the network.
TEST(InterfaceTexts, TypesAndPhysicalAddresses) {
    EXPECT_EQ(PhysicalAddressText({0x00, 0x0A, 0xFF}), "00-0A-FF");
    EXPECT_EQ(PhysicalAddressText({}), "");
    std::pair<uint32_t, const char*> types[] = {{1, "other"}, {6, "ethernet"}, {9, "token ring"}, {15, "fddi"},
                                               {23, "ppp"},   {24, "loopback"}, {28, "slip"},      {71, ""}};
    for (const auto& [type, name] : types) EXPECT_EQ(InterfaceTypeName(type), name) << type;
}

}  // namespace
}  // namespace vantor::hostlib::net
