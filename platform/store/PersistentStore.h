#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Error.h"
#include "Model.h"
#include "Statement.h"

struct sqlite3;

namespace store {

struct StoreOptions {
    // Read-only: never creates, migrates or writes the file (another process, such as the widget, writes it).
    bool readOnly = false;
    // How long a statement waits for another connection's lock before it fails.
    double busyTimeoutSeconds = 5.0;
};

// The file of a model: one table per entity ("id" plus one column per attribute and per stored to-one
// relationship), in write-ahead-log mode. The schema version lives in the file's user version; opening an older
// file read-write adds what later versions added, in one transaction. Used by one context at a time.
class PersistentStore {
public:
    static core::Result<std::unique_ptr<PersistentStore>> open(std::shared_ptr<const Model> model,
                                                               const std::filesystem::path& path,
                                                               StoreOptions options = {});
    ~PersistentStore();
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    const Model& model() const { return *model_; }
    const std::shared_ptr<const Model>& sharedModel() const { return model_; }
    const std::filesystem::path& path() const { return path_; }
    bool isReadOnly() const { return options_.readOnly; }
    // The schema version the file had when it was opened (0 for a new file).
    int fileVersion() const { return fileVersion_; }

    // What the context needs to read and write rows. Column 0 of every row is "id", then the attributes in
    // model order, then the stored relationships (`relationshipColumn`).
    struct Layout {
        bool hasTable = false;
        bool complete = false;                 // the table has every column of the model
        std::string table;                     // quoted table name
        std::string columns;                   // select list; NULL for columns a read-only older file lacks
        std::vector<int> relationshipColumn;   // per relationship: its column, or -1 when not stored here
        std::vector<std::string> columnNames;  // quoted, in row order (id first)
    };
    const Layout& layout(const Entity& entity) const { return layouts_[entity.index()]; }

    // A prepared statement, cached by its text (values are always bound, never part of the text).
    Statement prepare(const std::string& sql);
    core::Result<void> execute(const std::string& sql);
    core::Error lastError(const std::string& what) const;

private:
    PersistentStore(std::shared_ptr<const Model> model, std::filesystem::path path, StoreOptions options);
    core::Result<void> openFile();
    core::Result<void> migrate();
    core::Result<void> readLayouts();

    struct Cached {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };

    std::shared_ptr<const Model> model_;
    std::filesystem::path path_;
    StoreOptions options_;
    sqlite3* db_ = nullptr;
    int fileVersion_ = 0;
    std::vector<Layout> layouts_;
    std::unordered_map<std::string, std::unique_ptr<Cached>> cache_;
};

// Quotes an identifier of the model (entity, attribute or relationship names are ours, never outside input).
std::string quoted(const std::string& identifier);

}  // namespace store
