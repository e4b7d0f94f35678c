/*
 * Builds the store's test data model and reads or changes a store file directly through SQLite, on
 * a connection apart from the store's own. makeModel declares entities and their relationship
 * pairs before finish(); countRows and runSql each open and close their own connection on every
 * call.
 */
#include "StoreTestModel.h"

#include <sqlite3.h>

namespace storetest {

// Each relationship names its inverse on the other entity (Author.posts with Post.author), so both
// ends are declared before finish.
std::shared_ptr<const store::Model> makeModel(int version) {
    using store::AttributeType;
    auto model = std::make_shared<store::Model>("Test", version);
    auto& author = model->addEntity("Author");
    author.attribute("name", AttributeType::text).indexed().attribute("born", AttributeType::date);
    author.toMany("posts", "Post", "author", store::DeleteRule::cascade);
    auto& post = model->addEntity("Post");
    post.attribute("title", AttributeType::text).attribute("written", AttributeType::date);
    post.toOne("author", "Author", "posts");
    // Version 2 only adds to version 1: more Author attributes, some with defaults, and a Profile
    // entity linked one to one with Author.
    if (version >= 2) {
        author.attribute("rating", AttributeType::float32, 0.0f)
            .attribute("active", AttributeType::boolean, false)
            .attribute("books", AttributeType::integer32, std::int32_t{0})
            .attribute("photo", AttributeType::binary)
            .attribute("tags", AttributeType::textList);
        author.toOne("profile", "Profile", "owner", store::DeleteRule::cascade);
        model->addEntity("Profile").attribute("bio", AttributeType::text).toOne("owner", "Author", "profile");
    }
    model->finish();
    return model;
}

long long countRows(const std::filesystem::path& file, const std::string& table) {
    sqlite3* db = nullptr;
    // Stays -1 when the file cannot be opened, the statement fails to prepare, or no row comes
    // back.
    long long n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // The table name is put in double quotes so that a name clashing with an SQL keyword still
        // works.
        const std::string sql = "SELECT count(*) FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            n = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    // Called even when opening failed, since sqlite3_open_v2 may still hand back a handle that
    // needs closing.
    sqlite3_close(db);
    return n;
}

bool runSql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // Opens read-write; the && skips exec when opening fails, and exec runs every statement in
    // sql.
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace storetest
