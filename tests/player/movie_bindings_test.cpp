// Bound movie variables and their prefixes, and movie text as script values.
#include <gtest/gtest.h>

#include "player/movie_bindings.h"
#include "runtime/engine.h"
#include "runtime/object.h"

namespace vantor {
namespace {

// Binding a path counts each of its dotted prefixes, so "game" is counted by both paths here and
// stays a prefix until both are unbound; a bound path itself is not reported as a prefix.
TEST(MovieBindings, PrefixesAreCountedPerBoundPath) {
    CMovieBindings b;
    EXPECT_TRUE(b.Bind(u"game.score"));
    EXPECT_TRUE(b.Bind(u"game.level.name"));
    EXPECT_FALSE(b.Bind(u"GAME.Score")) << "paths compare without regard to case";
    EXPECT_TRUE(b.IsPrefix(u"game"));
    EXPECT_TRUE(b.IsPrefix(u"Game.Level"));
    EXPECT_FALSE(b.IsPrefix(u"game.score"));
    ASSERT_NE(b.Find(u"game.SCORE"), nullptr);

    EXPECT_TRUE(b.Unbind(u"game.level.name"));
    EXPECT_FALSE(b.IsPrefix(u"game.level"));
    EXPECT_TRUE(b.IsPrefix(u"game")) << "still counted by game.score";
    EXPECT_TRUE(b.Unbind(u"game.score"));
    EXPECT_FALSE(b.IsPrefix(u"game"));
    // Unbinding a path that is no longer bound reports false.
    EXPECT_FALSE(b.Unbind(u"game.score"));

    b.Bind(u"a.b");
    // Clear drops both the bindings and their prefix counts.
    b.Clear();
    EXPECT_EQ(b.Find(u"a.b"), nullptr);
    EXPECT_FALSE(b.IsPrefix(u"a"));
}

// Only exact texts convert: a leading space or trailing letters keep a string, the empty text
// stays an empty string, and a 20-digit number comes back as a float that prints as 1e+20.
TEST(MovieBindings, ValuesFromMovieText) {
    nerva::CScriptEngine* e = nerva::CreateEngine(nerva::kDefaultStackSize, nullptr, 0);
    ASSERT_NE(e, nullptr);
    struct Case {
        std::u16string text;
        nerva::ValueTag tag;
        std::string asText;
    } cases[] = {
        {u"12", nerva::TagInteger, "12"},    {u"-7", nerva::TagInteger, "-7"},
        {u"2.5", nerva::TagFloat, "2.5"},    {u"true", nerva::TagBoolean, "true"},
        {u"false", nerva::TagBoolean, "false"}, {u"undefined", nerva::TagUndefined, "undefined"},
        {u"12abc", nerva::TagString, "12abc"}, {u" 12", nerva::TagString, " 12"},
        {u"", nerva::TagString, ""},          {u"99999999999999999999", nerva::TagFloat, "1e+20"},
    };
    for (const Case& c : cases) {
        nerva::CScriptValue v = ValueFromMovieText(*e, c.text);
        EXPECT_EQ(v.tag, c.tag) << c.asText;
        EXPECT_EQ(nerva::ToNarrow(nerva::ToString(*e, v)), c.asText);
    }
    nerva::DestroyEngine(e);
}

TEST(MovieBindings, BucketHashFollowsTheLowerCasedUnits) {
    // Upper and lower case share a bucket. For "ab", h is 97 after 'a', then 3104 ^ 98 = 3138
    // after 'b', and 3138 % 17 = 10.
    EXPECT_EQ(CMovieBindings::BucketOf(u"Game.Score"), CMovieBindings::BucketOf(u"game.score"));
    // h = (h >> 7) ^ (h >> 16) ^ c ^ (h << 5) over "ab": 'a' = 97, then 97 << 5 ^ 98.
    EXPECT_EQ(CMovieBindings::BucketOf(u"ab"), ((97u << 5) ^ 98u) % 17);
}

}  // namespace
}  // namespace vantor
