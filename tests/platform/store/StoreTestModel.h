#pragma once

// A small model for the store's own tests: authors with posts (to-many, cascade) and a profile (one-to-one).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "TestEnvironment.h"
#include "store/Context.h"
#include "store/PersistentStore.h"

namespace storetest {

// Version 1 has Author (name, born) and Post; version 2 adds Author attributes, Profile and the links to it.
std::shared_ptr<const store::Model> makeModel(int version = 2);

// Row count of a table, read with a separate connection.
long long countRows(const std::filesystem::path& file, const std::string& table);
// Runs SQL on a separate connection; false on failure.
bool runSql(const std::filesystem::path& file, const std::string& sql);

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override { reopen(); }

    void reopen(store::StoreOptions options = {}, int version = 2) {
        context.reset();
        auto opened = store::PersistentStore::open(makeModel(version), file(), options);
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        context = store::Context::make(std::move(opened.value()));
    }
    std::filesystem::path file() const { return folder.path() / "test.sqlite"; }
    void run(const std::function<void(store::Context&)>& block) {
        context->performAndWait([&] { block(*context); });
    }
    std::vector<store::ObjectPtr> fetch(const store::FetchRequest& request) {
        auto result = context->fetch(request);
        EXPECT_TRUE(result) << (result ? "" : result.error().localizedDescription);
        return result ? result.value() : std::vector<store::ObjectPtr>{};
    }
    static std::vector<std::string> names(const std::vector<store::ObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) {
            out.push_back(o->value("name").text().value_or("<none>"));
        }
        return out;
    }
    store::ObjectPtr author(store::Context& c, const std::string& name, double born = 0) {
        auto a = c.insert("Author");
        a->setValue("name", name);
        a->setValue("born", core::Date::fromSecondsSince2001(born));
        return a;
    }
    // Authors "A0".."A<n-1>" (born 0..n-1), each with `posts` posts; saved, then the file reopened.
    void writeAuthors(int authors, int posts, std::size_t titleLength = 8) {
        run([&](store::Context& c) {
            for (int i = 0; i < authors; ++i) {
                auto a = author(c, "A" + std::to_string(i), i);
                for (int j = 0; j < posts; ++j) {
                    auto p = c.insert("Post");
                    p->setValue("title", std::string(titleLength, static_cast<char>('a' + j % 26)));
                    p->setToOne("author", a.get());
                }
            }
            ASSERT_TRUE(c.save());
        });
        reopen();
    }
    std::vector<store::ObjectPtr> authorsByBirth() {
        store::FetchRequest r("Author");
        r.sortDescriptors = {{"born", true}};
        return fetch(r);
    }

    plimset::test::TemporaryFolder folder;
    std::shared_ptr<store::Context> context;
};

}  // namespace storetest
