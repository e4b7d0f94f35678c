// Fetches: the identity map, pending inserts, updates and deletes, predicates compiled to bound parameters,
// key paths, sorting, limits and prefetching.
#include <unistd.h>

#include <fstream>

#include "StoreTestModel.h"

namespace storetest {
namespace {

using store::FetchRequest;
using store::Key;
using Date = core::Date;

// Fixture for the fetch tests: it adds a data set of five authors that mixes saved rows with
// pending inserts, and a builder for requests sorted by birth.
class FetchTest : public StoreFixture {
protected:
    // A, C and E saved (born 10, 30, 50); B and D only inserted (born 20, 40).
    void makeMixed() {
        // The save between the two groups splits them. A, C and E get rows in the file, while B
        // and D stay pending inserts, so a sorted fetch has to interleave file rows and in-memory
        // objects by birth.
        run([&](store::Context& c) {
            author(c, "A", 10);
            author(c, "C", 30);
            author(c, "E", 50);
            ASSERT_TRUE(c.save());
            author(c, "B", 20);
            author(c, "D", 40);
        });
    }
    // The sort is on born alone, ascending by default. A limit of 0 is the default; the next test
    // gets all five authors from byBorn(), so 0 places no cap.
    static FetchRequest byBorn(std::optional<store::Predicate> predicate = std::nullopt, std::size_t limit = 0,
                               bool ascending = true) {
        FetchRequest r("Author");
        r.predicate = std::move(predicate);
        r.sortDescriptors = {{"born", ascending}};
        r.fetchLimit = limit;
        return r;
    }
};

// A saved object fetched twice, once plain and once through a predicate, must come back as the
// same pointer that the insert returned.
TEST_F(FetchTest, AFetchReturnsTheVeryObjectAlreadyKnown) {
    store::ObjectPtr inserted;
    run([&](store::Context& c) {
        inserted = author(c, "A");
        ASSERT_TRUE(c.save());
        auto first = fetch(FetchRequest("Author"));
        auto second = fetch(byBorn(Key("name") == "A"));
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(first.front(), inserted);
        EXPECT_EQ(second.front(), inserted);
        // A nonzero storeId shows that the save gave the object its row in the file.
        EXPECT_NE(inserted->storeId(), 0);
    });
}

TEST_F(FetchTest, PendingInsertsAreMergedInOrderWithPredicatesAndLimits) {
    makeMixed();
    run([&](store::Context&) {
        // Ascending by born, the file rows A(10), C(30) and E(50) merge with the pending B(20) and
        // D(40) into one order, and the descending request reverses it.
        EXPECT_EQ(names(fetch(byBorn())), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
        EXPECT_EQ(names(fetch(byBorn(std::nullopt, 0, false))), (std::vector<std::string>{"E", "D", "C", "B", "A"}));
        // The predicate is applied to pending objects too: only A (10) is below 15.
        EXPECT_EQ(names(fetch(byBorn(Key("born") >= Date::fromSecondsSince2001(15)))),
                  (std::vector<std::string>{"B", "C", "D", "E"}));
        // The limit is taken after the merge. The first two by birth are A from the file and B
        // from memory, not the first two file rows A and C.
        EXPECT_EQ(names(fetch(byBorn(std::nullopt, 2))), (std::vector<std::string>{"A", "B"}));
        // Without sort descriptors: saved rows in file order, then new objects in creation order.
        EXPECT_EQ(names(fetch(FetchRequest("Author"))), (std::vector<std::string>{"A", "C", "E", "B", "D"}));
    });
}

TEST_F(FetchTest, PendingDeletesAreHiddenAndLimitsStillFill) {
    makeMixed();
    run([&](store::Context& c) {
        // all is sorted by born, so index 0 is A and index 1 is B.
        auto all = fetch(byBorn());
        c.deleteObject(all[0]);  // A, saved
        c.deleteObject(all[1]);  // B, new
        EXPECT_EQ(names(fetch(byBorn())), (std::vector<std::string>{"C", "D", "E"}));
        // With A and B deleted, a limit of 2 still yields two results, so deleted objects are left
        // out before the limit is counted.
        EXPECT_EQ(names(fetch(byBorn(std::nullopt, 2))), (std::vector<std::string>{"C", "D"}));
        EXPECT_TRUE(all[0]->isDeleted());
        ASSERT_TRUE(c.save());
        // Once the delete is saved, the object is detached from its context.
        EXPECT_EQ(all[0]->context(), nullptr);
        EXPECT_EQ(names(fetch(byBorn())), (std::vector<std::string>{"C", "D", "E"}));
    });
    // Only C, D and E have rows: A's row was removed and B never reached the file.
    EXPECT_EQ(countRows(file(), "Author"), 3);
}

TEST_F(FetchTest, PendingChangesDecideWhetherASavedObjectMatches) {
    makeMixed();
    run([&](store::Context&) {
        auto a = fetch(byBorn(Key("name") == "A")).front();
        // A's row in the file still says 10; only the pending value says 45.
        a->setValue("born", Date::fromSecondsSince2001(45));
        // The pending value decides, so born < 15 finds nothing even though the file row would
        // match.
        EXPECT_EQ(names(fetch(byBorn(Key("born") < Date::fromSecondsSince2001(15)))), std::vector<std::string>{});
        // Ordered by the new value: D(40), A(45), E(50).
        EXPECT_EQ(names(fetch(byBorn(Key("born") > Date::fromSecondsSince2001(35)))),
                  (std::vector<std::string>{"D", "A", "E"}));
        // The limit counts the changed object in its new place.
        EXPECT_EQ(names(fetch(byBorn(std::nullopt, 4))), (std::vector<std::string>{"B", "C", "D", "A"}));
    });
}

TEST_F(FetchTest, ValuesAloneAgreeWithTheObjectsAndMakeNoneWhenNothingIsPending) {
    const std::vector<FetchRequest> requests = {
        byBorn(),
        byBorn(std::nullopt, 0, false),
        byBorn(Key("born") >= Date::fromSecondsSince2001(15)),
        byBorn(std::nullopt, 2),
        FetchRequest("Author"),
    };
    // Reads name and books as plain rows through fetchValues, without going through objects. books
    // is never set on these authors, so every row reads 0.
    const auto valuesOf = [&](store::Context& c, const FetchRequest& r) {
        std::vector<std::string> out;
        auto rows = c.fetchValues(r, {"name", "books"});
        EXPECT_TRUE(rows) << (rows ? "" : rows.error().localizedDescription);
        // On failure the list is returned empty, so the comparison that follows fails instead of
        // reading a missing value.
        if (!rows) return out;
        for (const auto& row : rows.value()) {
            EXPECT_EQ(row.size(), 2u);
            // A column without a value reads as the attribute's default, as the objects do.
            EXPECT_EQ(row[1].integer32(), std::optional<std::int32_t>(0));
            out.push_back(row[0].text().value_or("<none>"));
        }
        return out;
    };
    makeMixed();
    // Saving B and D as well puts every author in the file, and after the reopen nothing is
    // pending.
    run([&](store::Context& c) { ASSERT_TRUE(c.save()); });
    reopen();
    run([&](store::Context& c) {
        std::vector<std::vector<std::string>> values;
        for (const auto& r : requests) values.push_back(valuesOf(c, r));
        // Reading values with nothing pending registered no objects, since the values came
        // straight from the file's rows.
        EXPECT_EQ(c.registeredCount(), 0u);
        // Each request's values must list the same names, in the same order, as the objects
        // fetched with it.
        for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(values[i], names(fetch(requests[i])));
        // With changes not saved yet: an insert, a change that moves a row, a delete.
        auto all = fetch(byBorn());
        author(c, "F", 25);
        // all[0] is A (born 10); moving it to 60 takes it from first to last.
        all[0]->setValue("born", Date::fromSecondsSince2001(60));
        // all[2] is C (born 30).
        c.deleteObject(all[2]);
        // Every request, including the limited and the unsorted one, must still agree between
        // values and objects while these three changes are pending.
        for (const auto& r : requests) EXPECT_EQ(valuesOf(c, r), names(fetch(r)));
        // Worked order: B 20, F 25, D 40, E 50, A 60, with C gone.
        EXPECT_EQ(valuesOf(c, byBorn()), (std::vector<std::string>{"B", "F", "D", "E", "A"}));
    });
}

TEST_F(FetchTest, PredicatesCombineAndFollowTheDatabaseRulesForAbsentValues) {
    run([&](store::Context& c) {
        auto a = author(c, "A", 10);
        a->setValue("rating", 4.5f);
        a->setValue("active", true);
        a->setValue("books", std::int32_t{3});
        auto b = author(c, "B", 20);
        b->setValue("books", std::int32_t{7});
        // This author has no name and no birth date; both stay absent in the file.
        auto n = c.insert("Author");  // no name, no birth date
        n->setValue("books", std::int32_t{5});
        ASSERT_TRUE(c.save());
    });
    struct Case {
        const char* label;
        store::Predicate predicate;
        std::vector<std::string> expected;
    };
    const Date d15 = Date::fromSecondsSince2001(15);
    // Worked cases: in "range", A (10) lies in [5, 15), B (20) does not, and the author without a
    // birth date is never compared. In "absent never compares", that author's missing date is
    // neither below nor above 15. In "integer", B (7) and the nameless author (5) pass, and A (3)
    // does not.
    const std::vector<Case> cases = {
        {"range", Key("born") >= Date::fromSecondsSince2001(5) && Key("born") < d15, {"A"}},
        {"or", Key("name") == "A" || Key("books") == std::int32_t{7}, {"A", "B"}},
        {"not", !(Key("name") == "A"), {"B"}},  // the nameless row is unknown, as in the database
        {"is absent", Key("name") == std::nullopt, {"<none>"}},
        {"is present", Key("born") != std::nullopt, {"A", "B"}},
        {"absent never compares", Key("born") < d15 || Key("born") > d15, {"A", "B"}},
        {"boolean", Key("active") == true, {"A"}},
        {"float", Key("rating") > 4.0f, {"A"}},
        {"integer", Key("books") >= std::int32_t{5}, {"B", "<none>"}},
        {"text order", Key("name") > "A", {"B"}},
    };
    // Each case runs twice. First all objects are unchanged, so they are judged from the file.
    // Then all are changed, so each is judged in memory. Both passes expect the same lists.
    for (const bool pending : {false, true}) {
        if (pending) {
            // The same answers when every object is judged in memory: make them all changed, unsaved.
            run([&](store::Context&) {
                for (auto& o : fetch(FetchRequest("Author"))) {
                    // Setting photo marks each object as changed without touching any attribute
                    // the cases test; the change is left unsaved.
                    o->setValue("photo", store::Blob{1});
                }
            });
        }
        for (const auto& c : cases) {
            run([&](store::Context&) {
                FetchRequest r("Author");
                r.predicate = c.predicate;
                // The label and the pass are added to the failure message so a failing case can be
                // told apart.
                EXPECT_EQ(names(fetch(r)), c.expected) << c.label << (pending ? " (in memory)" : " (in the file)");
            });
        }
    }
}

TEST_F(FetchTest, QuotesAndSqlLookingTextAreStoredAndMatchedLiterally) {
    // The texts include quotes, SQL fragments, wildcard characters, a backslash, non-ASCII letters
    // and an embedded NUL. The length constructor keeps the NUL and the bytes after it.
    const std::vector<std::string> texts = {
        "O'Brien",     "\"quoted\"", "x'); DROP TABLE \"Author\"; --", "' OR '1'='1", "%_*?",
        "back\\slash", "ünï",        std::string("nul\0inside", 10),
    };
    run([&](store::Context& c) {
        for (const auto& t : texts) {
            author(c, t);
        }
        ASSERT_TRUE(c.save());
    });
    reopen();
    run([&](store::Context&) {
        for (const auto& t : texts) {
            FetchRequest r("Author");
            // An equality must match exactly one row. A wildcard or an injected OR would match
            // several rows or all of them.
            r.predicate = Key("name") == t;
            auto found = fetch(r);
            ASSERT_EQ(found.size(), 1u) << t;
            EXPECT_EQ(found.front()->value("name").text(), t);
        }
        // The total equals the number of texts, so no text added or removed any rows.
        EXPECT_EQ(fetch(FetchRequest("Author")).size(), texts.size());
    });
    // The file holds exactly one row per text.
    EXPECT_EQ(countRows(file(), "Author"), static_cast<long long>(texts.size()));
}

TEST_F(FetchTest, KeyPathsFollowToOneRelationshipsInTheFileAndInMemory) {
    run([&](store::Context& c) {
        auto a = author(c, "A");
        auto b = author(c, "B");
        // A gets three posts, a0 to a2, and B gets one, b0.
        for (int i = 0; i < 3; ++i) {
            auto p = c.insert("Post");
            p->setValue("title", "a" + std::to_string(i));
            p->setToOne("author", a.get());
        }
        auto p = c.insert("Post");
        p->setValue("title", "b0");
        p->setToOne("author", b.get());
        ASSERT_TRUE(c.save());
    });
    reopen();
    run([&](store::Context& c) {
        // Returns the titles of the posts matching a predicate, sorted by title so the comparisons
        // don't depend on file order.
        auto titles = [&](store::Predicate predicate) {
            FetchRequest r("Post");
            r.predicate = std::move(predicate);
            r.sortDescriptors = {{"title", true}};
            std::vector<std::string> out;
            for (auto& o : fetch(r)) {
                out.push_back(*o->value("title").text());
            }
            return out;
        };
        // The key path follows each post's to-one author and compares that author's name.
        EXPECT_EQ(titles(Key("author.name") == "A"), (std::vector<std::string>{"a0", "a1", "a2"}));
        FetchRequest ar("Author");
        ar.predicate = Key("name") == "B";
        auto b = fetch(ar).front();
        // Comparing a relationship with an object matches the posts whose author is that very
        // object.
        EXPECT_EQ(titles(Key("author") == b), (std::vector<std::string>{"b0"}));

        // Renaming B in memory moves its unchanged post into "author.name == C" before any save.
        b->setValue("name", "C");
        // b0 itself is unchanged; only its author was renamed, yet the key path reads the pending
        // name.
        EXPECT_EQ(titles(Key("author.name") == "C"), (std::vector<std::string>{"b0"}));
        EXPECT_EQ(titles(Key("author.name") == "B"), std::vector<std::string>{});
        // A new author and a post moved to it.
        auto d = author(c, "D");
        FetchRequest pr("Post");
        pr.predicate = Key("title") == "a1";
        // Moves a1 from A to the unsaved author D, so a1 matches author == d and leaves A's list.
        fetch(pr).front()->setToOne("author", d.get());
        EXPECT_EQ(titles(Key("author") == d), (std::vector<std::string>{"a1"}));
        EXPECT_EQ(titles(Key("author.name") == "A"), (std::vector<std::string>{"a0", "a2"}));
    });
}

TEST_F(FetchTest, PrefetchLoadsRelationshipsInOneQueryPerStepAndLazyLoadingAgrees) {
    run([&](store::Context& c) {
        // 300 authors with three posts each, 900 posts in all.
        for (int i = 0; i < 300; ++i) {
            auto a = author(c, "A" + std::to_string(i), i);
            for (int j = 0; j < 3; ++j) {
                c.insert("Post")->setToOne("author", a.get());
            }
        }
        ASSERT_TRUE(c.save());
    });
    for (const bool prefetching : {true, false}) {
        reopen();
        run([&](store::Context&) {
            FetchRequest r("Author");
            r.sortDescriptors = {{"born", true}};
            if (prefetching) {
                r.prefetch = {"posts"};
            }
            auto authors = fetch(r);
            // A plain fetch costs one query; prefetching posts adds exactly one more for all 300
            // authors, not one per author.
            const auto queriesAfterFetch = context->queryCount();
            EXPECT_EQ(queriesAfterFetch, prefetching ? 2u : 1u);
            std::size_t posts = 0;
            for (auto& a : authors) {
                for (store::Object* p : a->toMany("posts")) {
                    // Each post's inverse points back to the author that lists it.
                    EXPECT_EQ(p->toOne("author"), a.get());
                    ++posts;
                }
            }
            EXPECT_EQ(posts, 900u);
            // Without a prefetch, each author's first read of posts costs one query, 300 in all.
            // With a prefetch, the walk costs none.
            EXPECT_EQ(context->queryCount(), prefetching ? queriesAfterFetch : queriesAfterFetch + 300);
        });
    }
}

TEST_F(FetchTest, RelationshipsReadFromTheFileRespectChangesMadeInMemory) {
    run([&](store::Context& c) {
        auto a = author(c, "A");
        author(c, "B");
        for (int i = 0; i < 2; ++i) {
            c.insert("Post")->setToOne("author", a.get());
        }
        ASSERT_TRUE(c.save());
    });
    reopen();
    run([&](store::Context&) {
        auto posts = fetch(FetchRequest("Post"));
        auto authors = fetch(FetchRequest("Author"));
        ASSERT_EQ(posts.size(), 2u);
        // Move a post to B before A's posts were ever read: A's posts, read from the file now, leave it out.
        posts[0]->setToOne("author", authors[1].get());
        // A's posts are read from the file only now, and the pending move is applied on top: one
        // for A, and the moved one for B.
        EXPECT_EQ(authors[0]->toMany("posts").size(), 1u);
        EXPECT_EQ(authors[1]->toMany("posts").size(), 1u);
        EXPECT_EQ(posts[1]->toOne("author"), authors[0].get());
    });
}

TEST_F(FetchTest, OneToOneLinksMoveAsAPair) {
    run([&](store::Context& c) {
        auto a = author(c, "A");
        auto b = author(c, "B");
        auto profile = c.insert("Profile");
        // Setting one side also sets the inverse: the profile's owner becomes A.
        a->setToOne("profile", profile.get());
        EXPECT_EQ(profile->toOne("owner"), a.get());
        // Reassigning the owner breaks the old pair, so A loses its profile.
        profile->setToOne("owner", b.get());
        EXPECT_EQ(a->toOne("profile"), nullptr);
        EXPECT_EQ(b->toOne("profile"), profile.get());
        ASSERT_TRUE(c.save());
    });
    reopen();
    run([&](store::Context&) {
        FetchRequest r("Author");
        r.sortDescriptors = {{"name", true}};
        r.prefetch = {"profile"};
        // Sorted by name, so index 0 is A, which has no profile, and index 1 is B.
        auto authors = fetch(r);
        EXPECT_EQ(authors[0]->toOne("profile"), nullptr);
        ASSERT_NE(authors[1]->toOne("profile"), nullptr);
        // The prefetched profile's inverse points back to B.
        EXPECT_EQ(authors[1]->toOne("profile")->toOne("owner"), authors[1].get());
    });
}

// Resident memory of this process in bytes, from the kernel's own count.
std::size_t residentBytes() {
    // The second field of statm is the resident set in pages; multiplying by the page size gives
    // bytes. If the read fails, resident stays 0.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(FetchTest, RowIdsInTheMillionsCostWhatTheirRowsCost) {
    // A file written elsewhere may hold any row id: two rows near 16.7 million are two objects, not a table of
    // millions of slots.
    run([&](store::Context& c) {
        author(c, "A", 10);
        ASSERT_TRUE(c.save());
    });
    // Inserts two rows with ids near 16.7 million directly into the file, past the store.
    ASSERT_TRUE(
        runSql(file(), "INSERT INTO \"Author\" (\"id\", \"name\") VALUES (16700000, 'Far'), (16700001, 'Farther')"));
    reopen();
    // Measured after the reopen and before any fetch, so the difference is what reading these
    // three rows costs.
    const std::size_t before = residentBytes();
    run([&](store::Context&) {
        FetchRequest far("Author");
        far.predicate = Key("name") != "A";
        far.sortDescriptors = {{"name", true}};
        EXPECT_EQ(names(fetch(far)), (std::vector<std::string>{"Far", "Farther"}));
        const auto all = fetch(FetchRequest("Author"));
        ASSERT_EQ(all.size(), 3u);
        // The identity map hands back the objects already known instead of new ones.
        EXPECT_EQ(fetch(FetchRequest("Author")), all);  // the very same objects come back
    });
    // min clamps the baseline so that a shrinking resident set gives 0 instead of wrapping around
    // as unsigned; the growth must stay under 32 MB (32 << 20).
    EXPECT_LT(residentBytes() - std::min(before, residentBytes()), std::size_t{32} << 20);
}

TEST(FetchKeyPathTest, AKeyPathBackToItsOwnEntityJudgesTheObjectsInMemoryWhileItReadsOthers) {
    // A person's mentor is a person: judging the people in memory against `mentor.rank` reads their mentors
    // into the same identity map. People 1-8 are in memory and their mentors 33-40 are not, so the map's storage
    // grows while the people in it are judged.
    auto model = std::make_shared<store::Model>("Mentors", 1);
    // A self-referencing model: mentor is a to-one Person whose inverse is mentees, and rank
    // defaults to 0.
    model->addEntity("Person")
        .attribute("rank", store::AttributeType::integer32, std::int32_t{0})
        .toOne("mentor", "Person", "mentees")
        .toMany("mentees", "Person", "mentor");
    model->finish();
    plimset::test::TemporaryFolder folder;
    const auto open = [&] {
        auto opened = store::PersistentStore::open(model, folder.path() / "mentors.sqlite", {});
        EXPECT_TRUE(opened);
        return store::Context::make(std::move(opened.value()));
    };
    auto context = open();
    context->performAndWait([&] {
        std::vector<store::ObjectPtr> people;
        // Forty people ranked 1 to 40; person i (from 0) has rank i + 1.
        for (std::int32_t rank = 1; rank <= 40; ++rank) {
            people.push_back(context->insert("Person"));
            people.back()->setValue("rank", rank);
        }
        // Person i gets person 32 + i as mentor, so ranks 1-8 are mentored by ranks 33-40.
        for (std::size_t i = 0; i < 8; ++i) people[i]->setToOne("mentor", people[32 + i].get());
        ASSERT_TRUE(context->save());
    });
    // A fresh open, so no person is in memory.
    context = open();
    context->performAndWait([&] {
        const auto mentees = [&](store::Predicate predicate) {
            FetchRequest request("Person");
            request.predicate = std::move(predicate);
            request.sortDescriptors = {{"rank", true}};
            const auto found = context->fetch(request);
            EXPECT_TRUE(found);
            std::vector<std::int32_t> ranks;
            for (const auto& person : found.value()) ranks.push_back(*person->value("rank").integer32());
            return ranks;
        };
        // Loads people 1-8 into memory, without their mentors.
        EXPECT_EQ(mentees(Key("rank") <= std::int32_t{8}).size(), 8u);
        // A change waits, so the key path is judged in memory as well as in the file.
        context->insert("Person")->setValue("rank", std::int32_t{41});
        // No mentor has rank 1000, so the in-memory and file results are both empty.
        EXPECT_EQ(mentees(Key("mentor.rank") == std::int32_t{1000}), std::vector<std::int32_t>{});
        // Mentor rank >= 36 means i >= 3, so the matches are people ranked 4 to 8. The new person
        // ranked 41 has no mentor.
        EXPECT_EQ(mentees(Key("mentor.rank") >= std::int32_t{36}), (std::vector<std::int32_t>{4, 5, 6, 7, 8}));
    });
}

}  // namespace
}  // namespace storetest
