// Saves: one transaction, failures keep the changes for the next save, delete rules, read-only and unavailable
// stores, and every attribute type read back from the file.
#include <sqlite3.h>

#include <fstream>

#include "StoreTestModel.h"

namespace storetest {
namespace {

using store::FetchRequest;
using store::Key;

using SaveTest = StoreFixture;

TEST_F(SaveTest, ASaveThatCannotLockTheFileKeepsItsChangesForTheNextSave) {
    store::StoreOptions options;
    options.busyTimeoutSeconds = 0;  // fail at once instead of waiting for the other writer
    reopen(options);
    run([&](store::Context& c) {
        auto a = author(c, "A");
        // The author and the post stay pending; nothing is saved yet.
        c.insert("Post")->setToOne("author", a.get());
    });
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on a second connection, so with a timeout of 0 the
    // store's save fails at once.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    run([&](store::Context& c) {
        auto result = c.save();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, "store.sqlite");
        EXPECT_TRUE(c.hasChanges());
        // Still pending, still visible.
        EXPECT_EQ(fetch(FetchRequest("Post")).size(), 1u);
    });
    // Releasing the lock lets the next save through.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The failed save wrote nothing to the file.
    EXPECT_EQ(countRows(file(), "Author"), 0);
    run([&](store::Context& c) { ASSERT_TRUE(c.save()); });
    EXPECT_FALSE(context->hasChanges());
    reopen();
    run([&](store::Context&) {
        auto posts = fetch(FetchRequest("Post"));
        ASSERT_EQ(posts.size(), 1u);
        ASSERT_NE(posts.front()->toOne("author"), nullptr);
        EXPECT_EQ(posts.front()->toOne("author")->value("name").text(), "A");
    });
}

TEST_F(SaveTest, AStepFailingHalfWayWritesNothingAndTheRetryWritesEverything) {
    // The file refuses one particular post, after the authors and earlier posts were written in the transaction.
    ASSERT_TRUE(runSql(file(),
                       "CREATE TRIGGER refuse BEFORE INSERT ON Post WHEN NEW.title = 'bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    run([&](store::Context& c) {
        auto a = author(c, "A");
        // "bad" is the middle post, so the author and "one" were already written in the
        // transaction when the trigger aborts.
        for (const char* title : {"one", "bad", "three"}) {
            auto p = c.insert("Post");
            p->setValue("title", title);
            p->setToOne("author", a.get());
        }
        auto result = c.save();
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().localizedDescription.find("refused"), std::string::npos);
        EXPECT_EQ(a->storeId(), 0);  // still new
        EXPECT_TRUE(c.hasChanges());
    });
    // The rollback also removed the author and the first post.
    EXPECT_EQ(countRows(file(), "Author"), 0);
    EXPECT_EQ(countRows(file(), "Post"), 0);
    ASSERT_TRUE(runSql(file(), "DROP TRIGGER refuse"));
    // With the trigger gone, the same pending changes are saved in full on retry.
    run([&](store::Context& c) { ASSERT_TRUE(c.save()); });
    EXPECT_EQ(countRows(file(), "Author"), 1);
    EXPECT_EQ(countRows(file(), "Post"), 3);
}

TEST_F(SaveTest, DeleteRulesCascadeAndNullify) {
    run([&](store::Context& c) {
        // Each author gets a profile and three posts.
        for (const char* name : {"A", "B"}) {
            auto a = author(c, name);
            a->setToOne("profile", c.insert("Profile").get());
            for (int i = 0; i < 3; ++i) {
                c.insert("Post")->setToOne("author", a.get());
            }
        }
        ASSERT_TRUE(c.save());
    });
    reopen();
    run([&](store::Context& c) {
        FetchRequest r("Author");
        r.predicate = Key("name") == "A";
        auto a = fetch(r).front();
        // Nullify: deleting one of B's posts takes it out of B's posts.
        FetchRequest br("Author");
        br.predicate = Key("name") == "B";
        auto b = fetch(br).front();
        store::Object* bPost = b->toMany("posts").front();
        c.deleteObject(bPost);
        // Deleting a post takes it out of B's posts at once, before any save: 3 becomes 2.
        EXPECT_EQ(b->toMany("posts").size(), 2u);
        // Cascade: A's posts and profile go with A, before and after the save.
        c.deleteObject(a);
        // Posts go from 6 to 2, B's remaining two: A's three cascade and B's one was deleted.
        // Profiles go from 2 to 1.
        EXPECT_EQ(fetch(FetchRequest("Post")).size(), 2u);
        EXPECT_EQ(fetch(FetchRequest("Profile")).size(), 1u);
        ASSERT_TRUE(c.save());
    });
    EXPECT_EQ(countRows(file(), "Author"), 1);
    EXPECT_EQ(countRows(file(), "Post"), 2);
    EXPECT_EQ(countRows(file(), "Profile"), 1);
}

TEST_F(SaveTest, AnObjectInsertedAndDeletedBeforeASaveLeavesNothing) {
    run([&](store::Context& c) {
        auto a = author(c, "A");
        c.insert("Post")->setToOne("author", a.get());
        // A was never saved: deleting it cascades to its post, and since neither was ever saved,
        // nothing is left pending.
        c.deleteObject(a);
        EXPECT_EQ(fetch(FetchRequest("Post")).size(), 0u);
        EXPECT_FALSE(c.hasChanges());
        ASSERT_TRUE(c.save());
    });
    EXPECT_EQ(countRows(file(), "Author"), 0);
    EXPECT_EQ(countRows(file(), "Post"), 0);
}

TEST_F(SaveTest, EveryAttributeTypeReadsBackAsWritten) {
    // The blob starts and ends with zero bytes and includes 255.
    const store::Blob photo = {0, 1, 2, 255, 0};
    // The tags include an empty string and quote, comma and bracket characters; all must come back
    // unchanged.
    const store::TextList tags = {"a", "quote\"d", "", "comma,and]bracket"};
    run([&](store::Context& c) {
        // A negative, fractional birth date.
        auto a = author(c, "A", -12345.678);
        a->setValue("rating", 3.25f);
        a->setValue("active", true);
        // The minimum int32 is written as -2147483647 - 1 because the literal 2147483648 does not
        // fit in int.
        a->setValue("books", std::int32_t{-2147483647 - 1});
        a->setValue("photo", photo);
        a->setValue("tags", tags);
        c.insert("Author");  // every optional value absent, defaults in force
        ASSERT_TRUE(c.save());
    });
    reopen();
    run([&](store::Context&) {
        auto all = fetch(FetchRequest("Author"));
        ASSERT_EQ(all.size(), 2u);
        // Unsorted, the results follow file order, so the fully set author comes first.
        const auto& a = all[0];
        EXPECT_EQ(a->value("born").date(), core::Date::fromSecondsSince2001(-12345.678));
        EXPECT_EQ(a->value("rating").float32(), 3.25f);
        EXPECT_EQ(a->value("active").boolean(), true);
        EXPECT_EQ(a->value("books").integer32(), -2147483647 - 1);
        EXPECT_EQ(a->value("photo").binary(), photo);
        EXPECT_EQ(a->value("tags").textList(), tags);
        const auto& empty = all[1];
        EXPECT_TRUE(empty->value("name").isNull());
        EXPECT_TRUE(empty->value("photo").isNull());
        EXPECT_EQ(empty->value("rating").float32(), 0.0f);
        EXPECT_EQ(empty->value("active").boolean(), false);
    });
}

TEST_F(SaveTest, AReadOnlyStoreReadsButNeverWrites) {
    run([&](store::Context& c) {
        author(c, "A");
        ASSERT_TRUE(c.save());
    });
    store::StoreOptions readOnly;
    readOnly.readOnly = true;
    reopen(readOnly);
    // A read-only store reports that it cannot save before any change is made.
    EXPECT_FALSE(context->canSave());
    run([&](store::Context& c) {
        auto a = fetch(FetchRequest("Author")).front();
        // Changing the object in memory is still allowed; only the save is refused.
        a->setValue("name", "changed");
        auto result = c.save();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, store::errorDomain);
        EXPECT_EQ(result.error().code, store::ErrorCode::readOnly);
        // The error carries the store's path in its userInfo.
        EXPECT_EQ(result.error().userInfo.value("path", ""), context->persistentStore()->path().string());
    });
    reopen();
    // The file still holds the original name.
    run([&](store::Context&) { EXPECT_EQ(fetch(FetchRequest("Author")).front()->value("name").text(), "A"); });
}

TEST_F(SaveTest, AContextWithoutItsStoreFailsEveryFetchAndSave) {
    core::Error cause = core::Error::make(store::sqliteErrorDomain, 26, "file is not a database");
    cause.userInfo["path"] = "/data/group/PushUps.sqlite";
    // A context built without a store, holding the cause that explains why the store is missing.
    auto unavailable = store::Context::makeUnavailable(makeModel(), cause);
    EXPECT_FALSE(unavailable->canSave());
    unavailable->performAndWait([&] {
        // Inserting still works in memory.
        unavailable->insert("Author");
        auto fetched = unavailable->fetch(FetchRequest("Author"));
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().domain, store::errorDomain);
        EXPECT_EQ(fetched.error().code, store::ErrorCode::notLoaded);
        // The message adds a fixed prefix to the cause's description, and the cause's userInfo is
        // passed through unchanged.
        EXPECT_EQ(fetched.error().localizedDescription, "the store is not loaded: file is not a database");
        EXPECT_EQ(fetched.error().userInfo, (nlohmann::json{{"path", "/data/group/PushUps.sqlite"}}));
        auto saved = unavailable->save();
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, store::ErrorCode::notLoaded);
        // The failed save leaves the insert pending.
        EXPECT_TRUE(unavailable->hasChanges());
    });
}

}  // namespace
}  // namespace storetest
