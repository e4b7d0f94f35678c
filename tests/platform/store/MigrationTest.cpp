// Opening files: schema versions and additive migrations, read-only opens of older files, and files that are
// not stores.
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "StoreTestModel.h"

namespace storetest {
namespace {

using store::FetchRequest;

long long userVersion(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    long long v = -1;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        v = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

// Reads the whole file as bytes, so a test can check that the file was left exactly as it was.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MigrationTest : public StoreFixture {
protected:
    void SetUp() override {
        // A file written by version 1 of the model, with one author and one post.
        reopen({}, 1);
        run([&](store::Context& c) {
            auto a = author(c, "Old", 5);
            c.insert("Post")->setToOne("author", a.get());
            ASSERT_TRUE(c.save());
        });
        // Releases the context before each test opens the file again.
        context.reset();
        ASSERT_EQ(userVersion(file()), 1);
    }
};

TEST_F(MigrationTest, ANewerModelOpensAnOlderFileAndAddsWhatItLacks) {
    reopen();  // version 2
    // fileVersion reports the version the file had when it was opened (1), while the header now
    // reads 2, so the open migrated it.
    EXPECT_EQ(context->persistentStore()->fileVersion(), 1);
    EXPECT_EQ(userVersion(file()), 2);
    run([&](store::Context& c) {
        auto authors = fetch(FetchRequest("Author"));
        ASSERT_EQ(authors.size(), 1u);
        auto& old = authors.front();
        EXPECT_EQ(old->value("name").text(), "Old");
        EXPECT_EQ(old->value("rating").float32(), 0.0f);  // the default of an added attribute
        EXPECT_EQ(old->toMany("posts").size(), 1u);
        old->setValue("rating", 2.0f);
        // Profile is what version 2 adds; linking one and saving shows that the migration created
        // its table.
        old->setToOne("profile", c.insert("Profile").get());
        ASSERT_TRUE(c.save());
    });
    reopen();
    run([&](store::Context&) {
        auto old = fetch(FetchRequest("Author")).front();
        EXPECT_EQ(old->value("rating").float32(), 2.0f);
        EXPECT_NE(old->toOne("profile"), nullptr);
    });
}

TEST_F(MigrationTest, AReadOnlyOpenReadsAnOlderFileWithoutChangingIt) {
    store::StoreOptions readOnly;
    readOnly.readOnly = true;
    reopen(readOnly);
    // A read-only open leaves the header at 1: no migration ran.
    EXPECT_EQ(userVersion(file()), 1);
    run([&](store::Context&) {
        auto old = fetch(FetchRequest("Author")).front();
        EXPECT_EQ(old->value("name").text(), "Old");
        EXPECT_EQ(old->value("active").boolean(), false);
        // What the file lacks reads as absent or empty: the missing profile gives null, and a
        // fetch of Profile gives an empty list instead of an error.
        EXPECT_EQ(old->toOne("profile"), nullptr);
        EXPECT_TRUE(fetch(FetchRequest("Profile")).empty());
    });
}

TEST_F(MigrationTest, AFileThatIsNotAStoreIsReportedAndLeftAlone) {
    const std::string garbage = "this is not a database, but it may be all the user has";
    {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << garbage << std::string(4096, 'x');
    }
    const std::string before = contents(file());
    // Both a writable and a read-only open must refuse the file, report the SQLite error domain
    // and carry the path.
    for (const bool readOnly : {false, true}) {
        store::StoreOptions options;
        options.readOnly = readOnly;
        auto opened = store::PersistentStore::open(makeModel(), file(), options);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().domain, "store.sqlite");
        EXPECT_EQ(opened.error().userInfo.at("path"), file().string());
    }
    // Neither attempt rewrote or truncated the file.
    EXPECT_EQ(contents(file()), before);
}

TEST_F(MigrationTest, AReadOnlyOpenOfAMissingFileFailsWithoutCreatingIt) {
    store::StoreOptions readOnly;
    readOnly.readOnly = true;
    const auto missing = folder.path() / "missing.sqlite";
    EXPECT_FALSE(store::PersistentStore::open(makeModel(), missing, readOnly));
    // The failed read-only open must not create the file.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Runs SQL on the file outside the store; the result is true only if both the open and the
// statement succeed.
bool execute(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

std::vector<std::string> columns(const std::filesystem::path& file, const char* table) {
    sqlite3* db = nullptr;
    std::vector<std::string> names;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT name FROM pragma_table_info('") + table + "')";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return names;
}

TEST_F(MigrationTest, AMigrationThatFailsHalfWayLeavesTheFileAsItWas) {
    // Something else already has the name of the table version 2 adds: the columns added to Author before it
    // are rolled back with the rest.
    ASSERT_TRUE(execute(file(), "CREATE VIEW \"Profile\" AS SELECT 1 AS x"));
    // Taken before the attempt, so the comparison afterwards shows that no column added during the
    // failed migration survived.
    const auto authorColumns = columns(file(), "Author");
    auto opened = store::PersistentStore::open(makeModel(2), file());
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().localizedDescription.find("cannot create a table"), std::string::npos)
        << opened.error().localizedDescription;
    // The version stays 1 because the migration was rolled back as a whole.
    EXPECT_EQ(userVersion(file()), 1);
    EXPECT_EQ(columns(file(), "Author"), authorColumns);
    // Version 1 still reads its data.
    reopen({}, 1);
    run([&](store::Context&) {
        auto authors = fetch(FetchRequest("Author"));
        ASSERT_EQ(authors.size(), 1u);
        EXPECT_EQ(authors.front()->value("name").text(), "Old");
    });
}

TEST_F(MigrationTest, AFileOfANewerVersionOpensOnlyWhenItHasWhatThisVersionReads) {
    struct Case {
        const char* name;
        int fileModel;  // the model the file was written with, before its version is raised to 3
        bool opens;
    };
    // The first file is written with version 2 and has every table and column; the second is
    // written with version 1 and lacks what version 2 adds.
    for (const Case& c : {Case{"a newer file with every table and column", 2, true},
                          Case{"a newer file without what version 2 adds", 1, false}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing: the context is released, and the database with its WAL
        // and shared-memory files is removed, so neither SetUp nor the previous case leaves
        // anything behind.
        context.reset();
        std::filesystem::remove(file());
        std::filesystem::remove(file().string() + "-wal");
        std::filesystem::remove(file().string() + "-shm");
        reopen({}, c.fileModel);
        context.reset();
        // Raising user_version to 3 makes the file look as if a newer model wrote it.
        ASSERT_TRUE(execute(file(), "PRAGMA user_version = 3"));
        const std::string before = contents(file());
        auto opened = store::PersistentStore::open(makeModel(2), file());
        EXPECT_EQ(opened.ok(), c.opens);
        if (!opened) {
            EXPECT_EQ(opened.error().domain, "store");
            EXPECT_EQ(opened.error().code, store::ErrorCode::newerFile);
            EXPECT_NE(opened.error().localizedDescription.find("newer than this app's 2"), std::string::npos)
                << opened.error().localizedDescription;
            EXPECT_EQ(contents(file()), before) << "left as it is";
        }
        // Whether the file opens or not, its version stays 3: a newer file is never lowered.
        EXPECT_EQ(userVersion(file()), 3);
    }
}

}  // namespace
}  // namespace storetest
