// Relationships stay in the file until first touched, are read back once, agree with the changes made in
// memory whether they were loaded or not, report rows that another connection deleted, and can be let go of
// again after a walk (MemoryReleaseTest.cpp measures the memory given back).
#include <algorithm>
#include <string>

#include "StoreTestModel.h"

using store::FetchRequest;

namespace {

bool has(const std::vector<store::Object*>& objects, const store::Object* object) {
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}

using FaultTest = storetest::StoreFixture;

TEST_F(FaultTest, AFetchedObjectsRelationshipsAreReadOnceWhenFirstTouched) {
    writeAuthors(3, 4);
    run([&](store::Context& c) {
        auto authors = authorsByBirth();
        ASSERT_EQ(authors.size(), 3u);
        // Only the authors are in memory: no post was read.
        EXPECT_EQ(c.registeredCount(), 3u);
        const auto afterFetch = c.queryCount();
        EXPECT_EQ(authors[1]->toMany("posts").size(), 4u);
        EXPECT_EQ(c.queryCount(), afterFetch + 1);
        EXPECT_EQ(c.registeredCount(), 7u);
        // Touched again, and from the other side: no more reads.
        for (store::Object* p : authors[1]->toMany("posts")) {
            EXPECT_EQ(p->toOne("author"), authors[1].get());
        }
        EXPECT_EQ(c.queryCount(), afterFetch + 1);
        EXPECT_FALSE(c.lastFaultError());
    });
}

TEST_F(FaultTest, ChangesInTheContextAreSeenWhetherTheRelationshipWasLoadedOrNot) {
    for (const bool loadedFirst : {false, true}) {
        SCOPED_TRACE(loadedFirst ? "loaded before the changes" : "loaded after the changes");
        writeAuthors(2, 3);
        run([&](store::Context& c) {
            auto authors = authorsByBirth();
            auto posts = fetch(FetchRequest("Post"));  // rows 1-3 are A0's, 4-6 are A1's
            ASSERT_EQ(posts.size(), 6u);
            if (loadedFirst) {
                ASSERT_EQ(authors[0]->toMany("posts").size(), 3u);
                ASSERT_EQ(authors[1]->toMany("posts").size(), 3u);
            }
            c.deleteObject(posts[0]);                             // A0 loses one
            posts[1]->setToOne("author", authors[1].get());       // moves from A0 to A1
            posts[3]->setValue("title", std::string("changed"));  // stays with A1
            c.insert("Post")->setToOne("author", authors[0].get());
            EXPECT_EQ(authors[0]->toMany("posts").size(), 2u);
            EXPECT_EQ(authors[1]->toMany("posts").size(), 4u);
            EXPECT_TRUE(has(authors[1]->toMany("posts"), posts[1].get()));
            EXPECT_FALSE(has(authors[0]->toMany("posts"), posts[0].get()));
            // What was merged is what is saved.
            ASSERT_TRUE(c.save());
        });
        reopen();
        run([&](store::Context&) {
            auto authors = authorsByBirth();
            EXPECT_EQ(authors[0]->toMany("posts").size(), 2u);
            EXPECT_EQ(authors[1]->toMany("posts").size(), 4u);
        });
        context.reset();
        std::filesystem::remove(file());
        std::filesystem::remove(file().string() + "-wal");
        std::filesystem::remove(file().string() + "-shm");
        reopen();
    }
}

TEST_F(FaultTest, ARowDeletedByAnotherConnectionIsReportedNotFollowed) {
    writeAuthors(2, 2);
    run([&](store::Context& c) {
        std::vector<core::Error> reported;
        c.setFaultErrorHandler([&](const core::Error& e) { reported.push_back(e); });
        auto authors = authorsByBirth();
        // Another connection deletes A0 and its posts before they were read here.
        ASSERT_TRUE(storetest::runSql(file(),
                                      "DELETE FROM \"Post\" WHERE \"author\" = 1; "
                                      "DELETE FROM \"Author\" WHERE \"id\" = 1"));
        EXPECT_TRUE(authors[0]->toMany("posts").empty());
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].domain, store::errorDomain);
        EXPECT_EQ(reported[0].code, store::ErrorCode::objectGone);
        ASSERT_TRUE(c.lastFaultError());
        // A row still there reads as before.
        EXPECT_EQ(authors[1]->toMany("posts").size(), 2u);
        EXPECT_EQ(reported.size(), 1u);
    });
    // A to-one fault: posts fetched alone, their author deleted elsewhere before it was read.
    reopen();
    run([&](store::Context& c) {
        std::vector<core::Error> reported;
        c.setFaultErrorHandler([&](const core::Error& e) { reported.push_back(e); });
        auto posts = fetch(FetchRequest("Post"));
        ASSERT_EQ(posts.size(), 2u);
        ASSERT_TRUE(storetest::runSql(file(), "DELETE FROM \"Author\" WHERE \"id\" = 2"));
        EXPECT_EQ(posts[0]->toOne("author"), nullptr);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].code, store::ErrorCode::objectGone);
        EXPECT_NE(reported[0].localizedDescription.find("Author"), std::string::npos);
        // Changing the post still works, and so does saving it.
        posts[0]->setValue("title", std::string("kept"));
        EXPECT_TRUE(c.save());
    });
}

TEST_F(FaultTest, ReleasingAfterAWalkLetsGoOfWhatNothingHoldsAndKeepsPendingWork) {
    writeAuthors(4, 5);
    run([&](store::Context& c) {
        auto authors = authorsByBirth();
        std::size_t walked = 0;
        for (auto& a : authors) walked += a->toMany("posts").size();
        ASSERT_EQ(walked, 20u);
        // Held elsewhere: one post; pending: a new post of A0 and a changed post of A1.
        store::ObjectPtr held = authors[2]->toMany("posts").front()->shared_from_this();
        auto added = c.insert("Post");
        added->setToOne("author", authors[0].get());
        store::Object* changed = authors[1]->toMany("posts").front();
        changed->setValue("title", std::string("changed"));

        const std::size_t released = c.releaseUnusedObjects();
        // A0 and A1 keep their posts (pending work among them); A2 and A3 let theirs go but the held one.
        EXPECT_EQ(released, 9u);
        EXPECT_EQ(c.registeredCount(), 4u + 5u + 5u + 1u);
        const auto before = c.queryCount();
        EXPECT_EQ(authors[0]->toMany("posts").size(), 6u);
        EXPECT_EQ(authors[1]->toMany("posts").size(), 5u);
        EXPECT_EQ(c.queryCount(), before);
        // Read again from the file, with the very object still held.
        EXPECT_EQ(authors[2]->toMany("posts").size(), 5u);
        EXPECT_TRUE(has(authors[2]->toMany("posts"), held.get()));
        EXPECT_EQ(held->toOne("author"), authors[2].get());
        EXPECT_EQ(authors[3]->toMany("posts").size(), 5u);
        EXPECT_EQ(c.queryCount(), before + 2);
        ASSERT_TRUE(c.save());
    });
    reopen();
    run([&](store::Context&) {
        auto authors = authorsByBirth();
        EXPECT_EQ(authors[0]->toMany("posts").size(), 6u);
        EXPECT_EQ(authors[1]->toMany("posts").front()->value("title").text(), "changed");
    });
}

}  // namespace
