// Names between the app and the server: the account's full name in any bytes, a name past the server's limit,
// and a name from a server that holds direction overrides and control characters.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "BlankNames.h"
#include "Protocol.h"
#include "cloud/DisplayName.h"
#include "cloud/LocalPlayer.h"

namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
const std::string kAcute = "\xCC\x81";            // U+0301, joins the letter before it
const std::string kFamily =
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 5 code points

TEST(DisplayNameTest, NamesAreMadeOnesTheServerKeepsAsTheyStand) {
    struct Case {
        std::string raw;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"Anna", "Anna"},
        // Bytes of another encoding (Latin-1 "José") become replacement characters rather than an exception.
        {"Jos\xE9 M", "Jos" + kReplacement + " M"},
        {"\xFF\xFE", kReplacement + kReplacement},
        {"\xC3", kReplacement},
        // What the server removes: direction overrides and isolates, controls, separators, the byte-order mark.
        {"a\xE2\x80\xAE"
         "evil\xE2\x80\xAC",
         "aevil"},
        {"\tAnna\n\x7F", "Anna"},
        {"\xE2\x81\xA6"
         "x\xE2\x81\xA9\xEF\xBB\xBF\xE2\x80\xA8",
         "x"},
        // Blanks at both ends.
        {"\xC2\xA0  Bo  \xE3\x80\x80", "Bo"},
        // The limit, and past it at a whole grapheme.
        {repeated("a", 64), repeated("a", 64)},
        {repeated("a", 70), repeated("a", 64)},
        {repeated("a", 63) + "e" + kAcute, repeated("a", 63)},
        {repeated("a", 62) + "e" + kAcute + "z", repeated("a", 62) + "e" + kAcute},
        {repeated("a", 62) + kFamily, repeated("a", 62)},
        {repeated("b", 59) + kFamily + "c", repeated("b", 59) + kFamily},
        {repeated("a", 63) + " " + repeated("b", 5), repeated("a", 63)},
        // One grapheme longer than the whole limit is cut between code points rather than lost.
        {"e" + repeated(kAcute, 100), "e" + repeated(kAcute, 63)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::string kept = cloud::cleanDisplayName(c.raw);
        EXPECT_EQ(kept, c.kept);
        // The server takes it and keeps it unchanged, and it goes into JSON without throwing.
        const auto onServer = backend::cleanDisplayName(kept);
        ASSERT_TRUE(std::holds_alternative<std::string>(onServer));
        EXPECT_EQ(std::get<std::string>(onServer), kept);
        const nlohmann::json argument = {{"displayName", kept}};
        EXPECT_NO_THROW((void)argument.dump());
    }
}

TEST(DisplayNameTest, TheAliasIsTheFullNameElseTheUserNameElsePlayer) {
    struct Case {
        std::string comment;
        std::string user;
        std::string alias;
    };
    const std::vector<Case> cases = {
        {"Anna Berg,Room 4,,", "anna", "Anna Berg"},
        {"Ren\xE9 Dupont,,,", "rene", "Ren" + kReplacement + " Dupont"},
        {"  ,Room", "bob", "bob"},
        {"\xE2\x80\xAE,", "carl", "carl"},
        {repeated("N", 80), "long", repeated("N", 64)},
        {"", "", "Player"},
        {"", "\x01", "Player"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment + " / " + c.user);
        EXPECT_EQ(cloud::LocalPlayer::aliasOfAccount(c.comment, c.user), c.alias);
    }
}

// The app follows the server's rule for a name that shows nothing (the same table as the server's test): such a
// name, as the account's full name or user name, gives way to the next, then to "Player", so that the player
// can always sign in; a name that shows something is sent and the server takes it.
TEST(DisplayNameTest, ANameTheServerWouldRefuseAsShowingNothingGivesWayToPlayer) {
    for (const auto& c : plimset::test::blankNameCases()) {
        SCOPED_TRACE(c.what);
        const std::string cleaned = cloud::cleanDisplayName(c.name);
        EXPECT_EQ(cloud::showsSomething(cleaned), c.shows);
        EXPECT_EQ(std::holds_alternative<std::string>(backend::cleanDisplayName(cleaned)), c.shows);
        const std::string alias = cloud::LocalPlayer::aliasOfAccount(c.name + ",Room 4,,", c.name);
        EXPECT_EQ(alias, c.shows ? cleaned : "Player");
        EXPECT_EQ(cloud::LocalPlayer::aliasOfAccount(c.name, "anna"), c.shows ? cleaned : "anna");
        EXPECT_TRUE(std::holds_alternative<std::string>(backend::cleanDisplayName(alias))) << alias;
    }
}

}  // namespace
