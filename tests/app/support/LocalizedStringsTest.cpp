/*
 * Checks the localized string catalogue. The bundled English JSON and LocalizedStrings::entries
 * must hold the same 173 keys, and accessors must return their English texts. Further tests cover
 * how fill substitutes placeholders, and how lookup and LocalizedStringTable::load fall back from
 * a translation to English and then to the key. The language must come from LC_ALL, LC_MESSAGES
 * and LANG in that order, and an accessor's text must stay fixed for the process after its first
 * read. The string files are located through the PLIMSET_RESOURCES environment variable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "TestEnvironment.h"
#include "TestHelpers.h"
#include "support/LocalizedStrings.h"

namespace {

using plimset::test::ScopedEnvironment;

using nlohmann::json;

std::filesystem::path stringsFolder() { return std::filesystem::path(std::getenv("PLIMSET_RESOURCES")) / "strings"; }

// Every JSON value must be a non-empty string, and every catalogue key must resolve to something
// other than itself. Checking the entry count against the set size catches duplicate keys.
// Comparing the two sets catches keys missing from either side.
TEST(LocalizedStringsTest, TheEnglishTableHoldsExactlyTheCatalogueKeys) {
    std::ifstream input(stringsFolder() / "en.json");
    const json english = json::parse(input);
    std::set<std::string> fileKeys;
    for (auto it = english.begin(); it != english.end(); ++it) {
        fileKeys.insert(it.key());
        EXPECT_TRUE(it.value().is_string()) << it.key();
        EXPECT_FALSE(it.value().get<std::string>().empty()) << it.key();
    }
    std::set<std::string> catalogueKeys;
    for (const auto& entry : LocalizedStrings::entries()) {
        catalogueKeys.insert(std::string(entry.key));
        EXPECT_NE(LocalizedStrings::lookup(entry.key), entry.key);
    }
    EXPECT_EQ(LocalizedStrings::entries().size(), 173u);
    EXPECT_EQ(catalogueKeys.size(), 173u);
    EXPECT_EQ(fileKeys, catalogueKeys);
}

TEST(LocalizedStringsTest, EntriesGiveTheirEnglishTexts) {
    // Several texts differ from their key names, for example open_settings reads "Open
    // Permissions", so this pins the texts themselves.
    const std::vector<std::pair<std::string, std::string>> table = {
        {LocalizedStrings::ok(), "Ok"},
        {LocalizedStrings::push_ups_per_minute(), "Push-ups Per Minute"},
        {LocalizedStrings::push_ups(), "Push-Ups"},
        {LocalizedStrings::push_up(), "Push-Up"},
        {LocalizedStrings::yearly(), "Yearly"},
        {LocalizedStrings::leaderboard_timescope_today(), "Today"},
        {LocalizedStrings::open_settings(), "Open Permissions"},
        {LocalizedStrings::calorie_abbreviation_template(), "{cal}CAL"},
        {LocalizedStrings::goals_hint_title(), "New! Goals 💪"},
        {LocalizedStrings::summary_add_voice_phrase_button(), "Add to Assistant"},
        {LocalizedStrings::error_existing_workout(), "A workout has already been logged at the specified date & time."},
    };
    for (const auto& [actual, expected] : table) {
        EXPECT_EQ(actual, expected);
    }
    // rfind with start 0 is a starts-with test. The key name is used as it stands.
    EXPECT_EQ(LocalizedStrings::onboarding_how_to_use_no_sesnor_instructions().rfind("This computer has no camera", 0),
              0u);
    // Counts newlines plus one, so text without any newline has one line.
    const auto lineCount = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n') + 1; };
    EXPECT_EQ(lineCount(LocalizedStrings::onboarding_how_to_use_face_detection_instructions()), 3);
    EXPECT_EQ(lineCount(LocalizedStrings::settings_description_proximity_sensor()), 2);
    EXPECT_EQ(LocalizedStrings::settings_description_proximity_sensor().substr(0, 32),
              "The Proximity Sensor will count ");
}

// Shows that fill replaces every literal occurrence of the placeholder in a single pass. Both
// "{x}" become "3". A value equal to the placeholder is not expanded again. Text without the
// braced placeholder, including a bare "count", is left unchanged.
TEST(LocalizedStringsTest, TemplatesAreFilledByPlainSubstitution) {
    struct Row {
        std::string text;
        const char* placeholder;
        std::string value;
        std::string expected;
    };
    const std::vector<Row> table = {
        {LocalizedStrings::warning_too_many_push_ups_template(), "{count}", "300",
         "Only 300 will be added to the leaderboard."},
        {LocalizedStrings::calorie_abbreviation_template(), "{cal}", "12", "12CAL"},
        {LocalizedStrings::summary_streak(), "{streak}", "5", "5 Day Streak 🔥"},
        {LocalizedStrings::workout_number_template(), "{number}", "42", "Workout #42"},
        {LocalizedStrings::export_date_range_last_x_days(), "{x}", "7", "Last 7 Days"},
        {LocalizedStrings::health_already_enabled_message_template(), "{stat}", LocalizedStrings::health_weight(),
         "You are currently sharing your weight from Plimset's health records. If you wish to update this value "
         "please stop sharing it on Plimset's Permissions page first."},
        {LocalizedStrings::reminders_every_day_template(), "{day}", "Monday", "Every Monday"},
        {"{x} of {x}", "{x}", "3", "3 of 3"},
        {"no placeholder here", "{count}", "3", "no placeholder here"},
        {"{count}", "{count}", "{count}", "{count}"},
        {"braces matter: count", "{count}", "3", "braces matter: count"},
    };
    for (const Row& row : table) {
        EXPECT_EQ(LocalizedStrings::fill(row.text, row.placeholder, row.value), row.expected) << row.text;
    }
    // An integer overload gives the same text as passing the digits as a string.
    EXPECT_EQ(LocalizedStrings::fill(LocalizedStrings::warning_too_many_push_ups_template(), "{count}", 300LL),
              "Only 300 will be added to the leaderboard.");
    EXPECT_EQ(LocalizedStrings::pushUpCount(10), "10 push-ups");
}

// A missing key, including the empty key, comes back unchanged.
TEST(LocalizedStringsTest, AKeyWithoutAnyTextGivesTheKeyItself) {
    EXPECT_EQ(LocalizedStrings::lookup("no_such_key"), "no_such_key");
    EXPECT_EQ(LocalizedStrings::lookup("{} push-ups"), "{} push-ups");
    EXPECT_EQ(LocalizedStrings::lookup(""), "");
}

// The German table overrides only some keys. "next" falls back to English, "cancel" falls back to
// the key, and the non-string value under "n" is ignored like a missing entry.
TEST(LocalizedStringsTest, ATranslationFallsBackToEnglishThenToTheKey) {
    plimset::test::TemporaryFolder folder;
    std::ofstream(folder.path() / "en.json")
        << R"({"ok": "Ok", "summary_streak": "{streak} Day Streak", "next": "Next"})";
    std::ofstream(folder.path() / "de.json")
        << R"({"ok": "OK", "summary_streak": "Serie!", "{} push-ups": "{} Liegestütze", "n": 3})";
    const auto german = LocalizedStringTable::load(folder.path(), "de");
    EXPECT_EQ(german.lookup("ok"), "OK");
    EXPECT_EQ(german.lookup("next"), "Next");
    EXPECT_EQ(german.lookup("cancel"), "cancel");
    EXPECT_EQ(german.lookup("n"), "n");  // not a text
    EXPECT_EQ(LocalizedStrings::fill(german.lookup("{} push-ups"), "{}", "10"), "10 Liegestütze");
    // A translation that lost its placeholder is shown unchanged.
    EXPECT_EQ(LocalizedStrings::fill(german.lookup("summary_streak"), "{streak}", "5"), "Serie!");

    EXPECT_EQ(LocalizedStringTable::load(folder.path(), "fr").lookup("ok"), "Ok");
    // Both a language without a file and one written with a path prefix give the English text.
    EXPECT_EQ(LocalizedStringTable::load(folder.path(), "../de").lookup("ok"), "Ok");

    // Unreadable English JSON, or a folder that does not exist, leaves only the key.
    std::ofstream(folder.path() / "en.json", std::ios::trunc) << "{broken";
    EXPECT_EQ(LocalizedStringTable::load(folder.path(), "en").lookup("ok"), "ok");
    EXPECT_EQ(LocalizedStringTable::load(folder.path() / "missing", "en").lookup("next"), "next");
}

// LC_ALL wins when set. An empty LC_ALL is skipped in favour of LC_MESSAGES, and LANG is used
// last. Region and encoding are cut off. "C", "C.UTF-8" and no variables all give "en". A null
// column stands for an unset variable.
TEST(LocalizedStringsTest, TheLanguageComesFromTheLocaleVariables) {
    struct Row {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    };
    const std::vector<Row> table = {
        {nullptr, nullptr, "en_US.UTF-8", "en"}, {nullptr, nullptr, "de_CH.UTF-8", "de"},
        {"fr_FR", nullptr, "de_DE", "fr"},       {"", "pt_BR", "de_DE", "pt"},
        {nullptr, nullptr, "C", "en"},           {nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
    };
    for (const Row& row : table) {
        ScopedEnvironment all("LC_ALL", row.all);
        ScopedEnvironment messages("LC_MESSAGES", row.messages);
        ScopedEnvironment lang("LANG", row.lang);
        EXPECT_EQ(LocalizedStrings::currentLanguage(), row.expected) << (row.lang ? row.lang : "(unset)");
    }
}

// Eight threads read the same accessor at once and must all get one object address. Switching LANG
// to German afterwards still returns that object with its English text, so the text chosen on
// first use holds for the process.
TEST(LocalizedStringsTest, AnEntryKeepsItsFirstTextForTheProcess) {
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&seen, t] { seen[t] = &LocalizedStrings::delete_alert_title(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const std::string* text : seen) {
        EXPECT_EQ(text, seen.front());
    }
    ScopedEnvironment lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(&LocalizedStrings::delete_alert_title(), seen.front());
    EXPECT_EQ(LocalizedStrings::delete_alert_title(), "Delete Workout");
}

}  // namespace
