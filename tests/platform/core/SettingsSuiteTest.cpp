/*
 * Tests SettingsSuite, a key-value store kept as one JSON object in a file. Values are set, read
 * with type coercion and removed through the suite. The file is rewritten on change and reread, so
 * instances on the same file see each other's writes, while registered defaults stay in memory.
 * Broken, too deep or too large files are reported to analytics, moved aside under a ".corrupt-"
 * name and replaced by a fresh file. Failed writes keep values in memory and report once. The
 * helpers read and write files directly so tests can inspect what the suite left on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestEnvironment.h"
#include "core/Analytics.h"
#include "core/SettingsSuite.h"

namespace {

using core::SettingsSuite;
using nlohmann::json;

// Reads the file whole as raw bytes, with no newline translation.
std::string contents(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

// json::parse throws on malformed text, so a broken write by the suite fails the test.
json storedJson(const std::filesystem::path& file) { return json::parse(contents(file)); }

void write(const std::filesystem::path& file, const std::string& text) {
    // trunc discards earlier content, so a rewrite leaves none of the old bytes behind.
    std::ofstream output(file, std::ios::binary | std::ios::trunc);
    output << text;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> result;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        result.push_back(entry.path().filename());
    }
    // directory_iterator has no fixed order; sorting makes the lists comparable.
    std::sort(result.begin(), result.end());
    return result;
}

class SettingsSuiteTest : public ::testing::Test {
protected:
    // Routes analytics to the recording sink during the test and restores the previous sink after
    // it, since Analytics::shared is process-wide.
    void SetUp() override { previousSink_ = core::Analytics::shared().setSink(sink_); }
    void TearDown() override { core::Analytics::shared().setSink(previousSink_); }

    // Declared before file_ because members initialise in declaration order, and file_ is built
    // from folder_'s path.
    plimset::test::TemporaryFolder folder_;
    std::filesystem::path file_ = folder_.path() / "suite.json";
    std::shared_ptr<core::RecordingAnalyticsSink> sink_ = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

TEST_F(SettingsSuiteTest, RegisteredDefaultsAnswerOnlyForMissingKeysAndAreNeverWritten) {
    SettingsSuite suite(file_);
    suite.setValue("chosen", "faceDetection");
    // Defaults registered after a stored value do not replace it; they answer only for keys with
    // nothing stored.
    suite.registerDefaults({{"chosen", "none"}, {"sound", true}, {"soundIndex", 1}});

    EXPECT_EQ(suite.stringValue("chosen"), "faceDetection");
    EXPECT_TRUE(suite.boolValue("sound"));
    EXPECT_EQ(suite.integerValue("soundIndex"), 1);
    EXPECT_EQ(suite.value("absent"), std::nullopt);

    // A later change writes only stored values.
    suite.setValue("other", 3);
    // Only the two stored keys reach the file; none of the registered defaults were written.
    EXPECT_EQ(storedJson(file_), (json{{"chosen", "faceDetection"}, {"other", 3}}));
    // Another reader of the same file sees no defaults.
    SettingsSuite reader(file_);
    EXPECT_EQ(reader.value("sound"), std::nullopt);
    EXPECT_EQ(reader.stringValue("chosen"), "faceDetection");
}

struct Coercion {
    const char* name;
    // Storing a null json removes the key, which is how the missing case is made.
    json stored;  // null: the key is missing
    std::optional<std::string> text;
    long long integer;
    bool boolean;
    double number;
};

TEST_F(SettingsSuiteTest, TypedReadsCoerceEachKindOfValue) {
    // Each row shows what one stored value reads as through stringValue, integerValue, boolValue
    // and doubleValue. Integers truncate toward zero, so 2.75 gives 2 and -2.75 gives -2. A value
    // too large for long long reads LLONG_MAX. Text reads as its leading number after spaces, so "
    // 12abc" gives 12. boolValue is true for any non-zero number or number text, and for "YES" and
    // "True", though those read 0 as integers. Arrays, objects and data have no string form and
    // read as zero and false.
    const std::vector<Coercion> cases = {
        {"missing", nullptr, std::nullopt, 0, false, 0},
        {"integer", 42, "42", 42, true, 42},
        {"negative integer", -7, "-7", -7, true, -7},
        {"zero", 0, "0", 0, false, 0},
        {"fraction", 2.75, "2.75", 2, true, 2.75},
        {"negative fraction", -2.75, "-2.75", -2, true, -2.75},
        {"whole double", 5.0, "5", 5, true, 5},
        {"huge unsigned", 18446744073709551615ULL, "18446744073709551615", LLONG_MAX, true, 18446744073709551615.0},
        {"true", true, "1", 1, true, 1},
        {"false", false, "0", 0, false, 0},
        {"digits", "12", "12", 12, true, 12},
        {"digits with tail", " 12abc", " 12abc", 12, true, 12},
        {"signed digits", "-3", "-3", -3, true, -3},
        {"decimal text", "3.9", "3.9", 3, true, 3.9},
        {"zero text", "0", "0", 0, false, 0},
        {"word", "abc", "abc", 0, false, 0},
        {"YES", "YES", "YES", 0, true, 0},
        {"true text", "True", "True", 0, true, 0},
        {"empty text", "", "", 0, false, 0},
        {"array", json::array({"a"}), std::nullopt, 0, false, 0},
        {"object", json{{"a", 1}}, std::nullopt, 0, false, 0},
        {"data", SettingsSuite::encodedData({1, 2}), std::nullopt, 0, false, 0},
    };
    SettingsSuite suite(file_);
    for (const Coercion& c : cases) {
        SCOPED_TRACE(c.name);
        // One key is overwritten for every row, so each row reads only its own value.
        suite.setValue("k", c.stored);
        EXPECT_EQ(suite.stringValue("k"), c.text);
        EXPECT_EQ(suite.integerValue("k"), c.integer);
        EXPECT_EQ(suite.boolValue("k"), c.boolean);
        EXPECT_DOUBLE_EQ(suite.doubleValue("k"), c.number);
    }
}

TEST_F(SettingsSuiteTest, DataAndStringArraysSurviveTheFileAndStayApartFromText) {
    SettingsSuite::Bytes every;
    // All 256 byte values, so any byte lost or altered on the way through the file would show.
    for (int byte = 0; byte < 256; ++byte) {
        every.push_back(static_cast<std::uint8_t>(byte));
    }
    {
        SettingsSuite suite(file_);
        suite.setData("every", every);
        suite.setData("empty", {});
        suite.setValue("base64Text", "AAEC");
        suite.setValue("names", json::array({"a", "", "ü"}));
        suite.setValue("noNames", json::array());
        suite.setValue("mixed", json::array({"a", 1}));
    }
    SettingsSuite suite(file_);
    EXPECT_EQ(suite.dataValue("every"), every);
    EXPECT_EQ(suite.dataValue("empty"), SettingsSuite::Bytes{});
    // Data is stored tagged and kept apart from text. Data does not read as a string, and text
    // that looks like base64 does not read as data.
    EXPECT_EQ(suite.stringValue("every"), std::nullopt);
    EXPECT_EQ(suite.dataValue("base64Text"), std::nullopt);
    EXPECT_EQ(suite.dataValue("missing"), std::nullopt);
    EXPECT_EQ(suite.stringArrayValue("names"), (std::vector<std::string>{"a", "", "ü"}));
    EXPECT_EQ(suite.stringArrayValue("noNames"), std::vector<std::string>{});
    // A string array needs every element to be a string; a single number makes the whole read
    // empty.
    EXPECT_EQ(suite.stringArrayValue("mixed"), std::nullopt);
    EXPECT_EQ(suite.stringArrayValue("base64Text"), std::nullopt);

    // Malformed tagged data is no data.
    suite.setValue("bad", json{{"@type", "data"}, {"base64", "***"}});
    EXPECT_EQ(suite.dataValue("bad"), std::nullopt);
}

TEST_F(SettingsSuiteTest, RemoveDropsTheStoredValueAndUncoversTheDefault) {
    SettingsSuite suite(file_);
    suite.registerDefaults({{"countdownTimer", true}});
    suite.setValue("countdownTimer", false);
    suite.setValue("keep", 1);
    EXPECT_FALSE(suite.boolValue("countdownTimer"));

    suite.removeValue("countdownTimer");
    // With the stored false removed, the registered default true answers again.
    EXPECT_TRUE(suite.boolValue("countdownTimer"));
    EXPECT_EQ(storedJson(file_), (json{{"keep", 1}}));

    suite.setValue("keep", nullptr);  // null removes as well
    EXPECT_EQ(storedJson(file_), json::object());
    suite.removeValue("never stored");
    // Removing a key that was never stored leaves the file unchanged.
    EXPECT_EQ(storedJson(file_), json::object());
}

TEST_F(SettingsSuiteTest, RemovingFromASuiteWithoutAFileCreatesNone) {
    SettingsSuite suite(file_);
    suite.removeValue("x");
    // A removal with nothing to remove writes nothing, so no file comes into being.
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(SettingsSuiteTest, ReadsSeeWritesOfAnotherInstanceOnTheSameFile) {
    // The widget's process reads the group suite while the app writes it.
    SettingsSuite writer(file_);
    SettingsSuite reader(file_);
    EXPECT_EQ(reader.stringValue("themeColor"), std::nullopt);
    writer.setValue("themeColor", "teal");
    // Each read reflects the other instance's latest write, so reads do not answer from a copy
    // kept from an earlier read.
    EXPECT_EQ(reader.stringValue("themeColor"), "teal");
    writer.setValue("themeColor", "red");
    EXPECT_EQ(reader.stringValue("themeColor"), "red");
    // A write of the reader builds on the writer's file rather than on its old copy.
    reader.setValue("other", 1);
    // The reader's write kept the writer's key, so it was merged into the current file.
    EXPECT_EQ(storedJson(file_), (json{{"themeColor", "red"}, {"other", 1}}));
}

TEST_F(SettingsSuiteTest, AnUnreadableFileIsReportedMovedAsideAndNeverOverwritten) {
    // Four texts that are not a JSON object: malformed JSON, an array, a string and no content.
    // Each row gets its own folder, so moved-aside names cannot collide between rows.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"broken JSON", "{\"sound\": tru"},
        {"an array", "[1, 2]"},
        {"a text", "\"sound\""},
        {"an empty file", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        plimset::test::TemporaryFolder folder;
        const std::filesystem::path file = folder.path() / "standard.json";
        write(file, text);
        // Clears the previous row's events, so the counts below belong to this row alone.
        sink_->clear();

        SettingsSuite suite(file);
        EXPECT_EQ(suite.value("sound"), std::nullopt);

        const auto reports = sink_->events("settingsFileUnreadable");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].parameters["file"], "standard.json");
        EXPECT_FALSE(reports[0].parameters["error"].get<std::string>().empty());
        // The broken file is renamed to its own name plus a ".corrupt-" suffix with a time stamp.
        // The renamed copy keeps the exact bytes, and the original name becomes free.
        EXPECT_EQ(reports[0].parameters["movedTo"], "standard.json.corrupt-20240305T140709Z");
        const std::filesystem::path aside = folder.path() / "standard.json.corrupt-20240305T140709Z";
        EXPECT_EQ(contents(aside), text);
        EXPECT_FALSE(std::filesystem::exists(file));

        // Later writes go to a fresh file; the broken one stays as it was.
        suite.setValue("sound", false);
        EXPECT_EQ(storedJson(file), (json{{"sound", false}}));
        EXPECT_EQ(contents(aside), text);
        // The fresh file holds only the new value. The report is not repeated and the moved file
        // is untouched.
        EXPECT_EQ(sink_->events("settingsFileUnreadable").size(), 1u);
        EXPECT_EQ(filesIn(folder.path()),
                  (std::vector<std::filesystem::path>{"standard.json", "standard.json.corrupt-20240305T140709Z"}));
    }
}

TEST_F(SettingsSuiteTest, ASecondBrokenFileAtTheSameTimeGetsANameOfItsOwn) {
    write(file_, "{");
    SettingsSuite first(file_);
    first.value("x");
    // The second broken content goes under the same name. Both moves get the same stamp, so the
    // second one gets "-1" appended instead of replacing the first.
    write(file_, "}");
    SettingsSuite second(file_);
    second.value("x");
    EXPECT_EQ(contents(folder_.path() / "suite.json.corrupt-20240305T140709Z"), "{");
    EXPECT_EQ(contents(folder_.path() / "suite.json.corrupt-20240305T140709Z-1"), "}");
}

TEST_F(SettingsSuiteTest, ABrokenFileThatCannotBeMovedIsLeftAloneAndChangesStayInMemory) {
    // Two ways the broken file cannot be moved aside: a folder without write permission (which does not bind the
    // superuser), and a name too long to take the ".corrupt-<time>" suffix (which binds everyone).
    struct Case {
        const char* name;
        // Makes the folder 0500, which allows reading and searching but not writing, so no rename
        // inside it can succeed.
        bool lockFolder;
        // 240 s plus ".json" is a 245-character name. With the suffix added, it passes the
        // 255-byte name limit of common file systems.
        std::string fileName;
    };
    const std::vector<Case> cases = {
        {"locked folder", true, "settings.json"},
        {"name too long to move aside", false, std::string(240, 's') + ".json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The superuser ignores folder permissions, so the locked case could not show a failed
        // move there.
        if (c.lockFolder && ::geteuid() == 0) {
            continue;  // folder permissions do not bind the superuser; the other case runs
        }
        sink_->clear();
        plimset::test::TemporaryFolder folder;
        const std::filesystem::path file = folder.path() / c.fileName;
        write(file, "not json");
        if (c.lockFolder) {
            ::chmod(folder.path().c_str(), 0500);
        }

        SettingsSuite suite(file);
        // The value is kept in memory even though no file can be written.
        suite.setValue("sound", true);
        EXPECT_TRUE(suite.boolValue("sound"));
        ::chmod(folder.path().c_str(), 0700);

        // Write permission was given back above so the folder can be checked and cleaned up. The
        // broken file still holds its original bytes.
        EXPECT_EQ(contents(file), "not json");
        const auto reports = sink_->events("settingsFileUnreadable");
        ASSERT_EQ(reports.size(), 1u);
        // The report carries the failed move under moveError.
        EXPECT_TRUE(reports[0].parameters.contains("moveError"));
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::filesystem::path>{c.fileName});
    }
}

// `{"a": [[...]]}` with the file's object counted: `depth` levels in all.
std::string nested(std::size_t depth) {
    // Example: a depth of 3 gives {"a": [[]]}, one object and two arrays. depth must be at least
    // 1, or depth - 1 wraps around.
    return "{\"a\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST_F(SettingsSuiteTest, AFileNestedDeeperThanTheSuiteWritesIsUnreadable) {
    // Deeper than the suite ever writes counts as broken; a file this deep took many seconds to read and
    // overflowed the stack at the next write.
    const std::vector<std::pair<std::size_t, bool>> cases = {{2, true}, {16, true}, {17, false}, {100'000, false}};
    // 16 levels are read; 17 and beyond count as broken, the limit the error text names.
    for (const auto& [depth, readable] : cases) {
        SCOPED_TRACE(depth);
        plimset::test::TemporaryFolder folder;
        const std::filesystem::path file = folder.path() / "standard.json";
        const std::string text = nested(depth);
        write(file, text);
        sink_->clear();

        SettingsSuite suite(file);
        // A readable file yields the nested array under "a"; a broken one yields nothing.
        EXPECT_EQ(suite.value("a").has_value(), readable);
        suite.setValue("sound", true);
        EXPECT_TRUE(suite.boolValue("sound"));

        const auto reports = sink_->events("settingsFileUnreadable");
        if (readable) {
            EXPECT_TRUE(reports.empty());
            // The rewrite keeps the nested content and adds the new key beside it.
            json expected = json::parse(text);
            expected["sound"] = true;
            EXPECT_EQ(storedJson(file), expected);
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].parameters["error"], "nested deeper than 16 levels");
        EXPECT_EQ(reports[0].parameters["movedTo"], "standard.json.corrupt-20240305T140709Z");
        EXPECT_EQ(contents(folder.path() / "standard.json.corrupt-20240305T140709Z"), text);
        // After the move, the fresh file holds only the value set since.
        EXPECT_EQ(storedJson(file), (json{{"sound", true}}));
    }
}

TEST_F(SettingsSuiteTest, AFileLargerThanTheSuiteReadsIsUnreadableAndMovedAsideUnread) {
    // A well-formed file of one long text: at the limit it is read, one byte over it is moved aside without
    // being parsed (a 300 MB file took half a minute and gigabytes to read at launch).
    for (const std::uintmax_t size : {SettingsSuite::kMaxFileSize, SettingsSuite::kMaxFileSize + 1}) {
        // The limit is 8388608 bytes (8 MiB). A file exactly that size is read; one byte more is
        // not.
        SCOPED_TRACE(size);
        plimset::test::TemporaryFolder folder;
        const std::filesystem::path file = folder.path() / "standard.json";
        const std::string frame = "{\"a\": \"\"}";
        // frame is nine characters, so size - 9 x's make the file exactly size bytes, which the
        // next line confirms.
        write(file, "{\"a\": \"" + std::string(size - frame.size(), 'x') + "\"}");
        ASSERT_EQ(std::filesystem::file_size(file), size);
        sink_->clear();

        SettingsSuite suite(file);
        const bool readable = size <= SettingsSuite::kMaxFileSize;
        EXPECT_EQ(suite.value("a").has_value(), readable);
        const auto reports = sink_->events("settingsFileUnreadable");
        if (readable) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].parameters["error"], "larger than 8388608 bytes");
        EXPECT_EQ(reports[0].parameters["movedTo"], "standard.json.corrupt-20240305T140709Z");
        // The moved copy keeps its full size, so it was renamed and not truncated.
        EXPECT_EQ(std::filesystem::file_size(folder.path() / "standard.json.corrupt-20240305T140709Z"), size);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(SettingsSuiteTest, TemporaryFilesOfAnEndedWriterAreRemovedAtTheFirstUse) {
    // 2147483647 is above every process id the system hands out; process 1 and this process are running.
    const std::string own = std::to_string(::getpid());
    // Temporary names follow "." + file name + "." + process id + "." + counter + ".tmp". In this
    // table, only names whose process id belongs to no running process are deleted. This process's
    // own, a running process's, another file's, a non-numeric id, an extra suffix and a corrupt
    // copy all remain.
    const std::vector<std::pair<std::string, bool>> files = {
        {".suite.json.2147483647.0.tmp", false},  // its writer has ended
        {".suite.json.2147483647.12.tmp", false},
        {".suite.json." + own + ".999.tmp", true},  // perhaps a write in progress in this process
        {".suite.json.1.0.tmp", true},              // the writer still runs
        {".other.json.2147483647.0.tmp", true},     // another suite's
        {".suite.json.pid.0.tmp", true},            // not a name the suite makes
        {".suite.json.2147483647.0.tmp.keep", true},
        {"suite.json.corrupt-20240305T140709Z", true},
    };
    for (const auto& [name, stays] : files) {
        // Each leftover holds broken JSON; none of them may be taken for the settings file.
        write(folder_.path() / name, "{");
    }
    write(file_, R"({"sound": true})");

    SettingsSuite suite(file_);
    EXPECT_TRUE(suite.boolValue("sound"));
    for (const auto& [name, stays] : files) {
        EXPECT_EQ(std::filesystem::exists(folder_.path() / name), stays) << name;
    }
    // Leftover temporaries are no reason to report the file unreadable.
    EXPECT_TRUE(sink_->events("settingsFileUnreadable").empty());
}

TEST_F(SettingsSuiteTest, AFailedWriteKeepsTheValueReportsOnceAndTriesAgainAtTheNextWrite) {
    // The folder of the file cannot be made while a regular file holds its name, for the superuser too.
    const std::filesystem::path blocked = folder_.path() / "blocked";
    // blocked is a regular file, so the folder that blocked/settings.json needs cannot be created.
    write(blocked, "a file, not a folder");
    const std::filesystem::path file = blocked / "settings.json";

    SettingsSuite suite(file);
    suite.setValue("snapshot", "first");
    EXPECT_EQ(suite.stringValue("snapshot"), "first");
    suite.setValue("sound", true);
    suite.setValue("snapshot", "second");
    suite.removeValue("sound");
    EXPECT_EQ(suite.stringValue("snapshot"), "second");
    // Sets and removals made after the failure are kept in memory and answer reads.
    EXPECT_EQ(suite.value("sound"), std::nullopt);

    const auto reports = sink_->events("settingsFileUnwritable");
    // Four changes failed, but only one report is made until a write succeeds.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].parameters["file"], "settings.json");
    EXPECT_FALSE(reports[0].parameters["error"].get<std::string>().empty());

    // Once the folder can be made, the next write puts everything held in memory on disk.
    std::filesystem::remove(blocked);
    suite.setValue("theme", "teal");
    // The first write that succeeds carries every held change, including the removal of sound.
    EXPECT_EQ(storedJson(file), (json{{"snapshot", "second"}, {"theme", "teal"}}));
    EXPECT_EQ(sink_->events("settingsFileUnwritable").size(), 1u);
    // No temporary file is left beside the written one.
    EXPECT_EQ(filesIn(blocked), std::vector<std::filesystem::path>{"settings.json"});
}

TEST_F(SettingsSuiteTest, AFailedWriteLeavesTheLastGoodFileAsItIs) {
    // No temporary file can be made beside a file whose name is this long, for the superuser too.
    const std::filesystem::path file = folder_.path() / (std::string(245, 's') + ".json");
    const std::string good = "{\"snapshot\": \"good\", \"sound\": false}";
    write(file, good);

    SettingsSuite suite(file);
    suite.setValue("snapshot", "newer");
    suite.setValue("sound", true);
    EXPECT_EQ(suite.stringValue("snapshot"), "newer");
    EXPECT_TRUE(suite.boolValue("sound"));
    // Since no temporary could be made, the old file remains byte for byte.
    EXPECT_EQ(contents(file), good);
    EXPECT_EQ(sink_->events("settingsFileUnwritable").size(), 1u);
    // The write failure is reported as such and not as an unreadable file.
    EXPECT_TRUE(sink_->events("settingsFileUnreadable").empty());

    // Another instance reads the last good file; the changes held in memory survive its rewrite of the file.
    SettingsSuite other(file);
    EXPECT_EQ(other.stringValue("snapshot"), "good");
    write(file, "{\"snapshot\": \"good\", \"sound\": false, \"theme\": \"red\"}");
    // Values held after the failed write still win over the rewritten file, while keys found only
    // in the file, like theme, show through.
    EXPECT_EQ(suite.stringValue("theme"), "red");
    EXPECT_EQ(suite.stringValue("snapshot"), "newer");
    EXPECT_TRUE(suite.boolValue("sound"));
}

TEST_F(SettingsSuiteTest, ConcurrentWritersLeaveACompleteParseableFile) {
    SettingsSuite suite(file_);
    constexpr int kThreads = 8;
    constexpr int kWrites = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes its own keys plus one data key it keeps overwriting, and reads a key
        // that thread 0 may not have written yet.
        threads.emplace_back([&suite, t] {
            for (int i = 0; i < kWrites; ++i) {
                const std::string key = "t" + std::to_string(t) + "." + std::to_string(i);
                suite.setValue(key, i);
                suite.setData("last" + std::to_string(t), {static_cast<std::uint8_t>(i)});
                (void)suite.integerValue("t0.0");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const json stored = storedJson(file_);
    // 8 threads × 40 keys = 320, plus one "last" key per thread, makes 328 in all; a lost update
    // would leave fewer.
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kThreads * kWrites + kThreads));
    SettingsSuite reader(file_);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread's final integer and data must have reached the file.
        EXPECT_EQ(reader.integerValue("t" + std::to_string(t) + "." + std::to_string(kWrites - 1)), kWrites - 1);
        EXPECT_EQ(reader.dataValue("last" + std::to_string(t)),
                  SettingsSuite::Bytes{static_cast<std::uint8_t>(kWrites - 1)});
    }
    // No temporary file is left behind.
    EXPECT_EQ(filesIn(folder_.path()), std::vector<std::filesystem::path>{"suite.json"});
}

TEST_F(SettingsSuiteTest, SharedSuitesFollowTheDataFolder) {
    // Sets PLIMSET_HOME to the temporary folder; the shared suites take their file paths from it.
    plimset::test::ScopedEnvironment home("PLIMSET_HOME", folder_.path().string());

    SettingsSuite& standard = SettingsSuite::standard();
    SettingsSuite& group = SettingsSuite::group();
    EXPECT_EQ(standard.file(), folder_.path() / "settings" / "standard.json");
    EXPECT_EQ(group.file(), folder_.path() / "group" / "settings.json");
    // The same instance is returned while the data folder stays the same.
    EXPECT_EQ(&standard, &SettingsSuite::standard());
    standard.registerDefaults({{"sound", true}});
    standard.setValue("stored", 1);
    group.setValue("themeColor", "pink");
    EXPECT_EQ(storedJson(folder_.path() / "group" / "settings.json"), (json{{"themeColor", "pink"}}));

    SettingsSuite::reloadAllForTesting();
    // The reload forgets registered defaults, which live only in memory, but rereads stored values
    // from the file.
    EXPECT_FALSE(standard.boolValue("sound"));
    EXPECT_EQ(standard.integerValue("stored"), 1);

    plimset::test::TemporaryFolder other;
    plimset::test::ScopedEnvironment otherHome("PLIMSET_HOME", other.path().string());
    // A different data folder gives a different standard suite, which sees nothing stored in the
    // first one.
    EXPECT_NE(&SettingsSuite::standard(), &standard);
    EXPECT_EQ(SettingsSuite::standard().value("stored"), std::nullopt);
}

}  // namespace
