#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "notifications/Request.h"

namespace notifications {

// The pending requests, kept in one JSON file in the data folder that the app writes and the notification
// agent reads and rewrites (a file that cannot be read is moved aside by the next update):
//
//   {"version": 1, "requests": [{"identifier": "...", "body": "...", "sound": "default",
//     "trigger": {"weekday": 2, "hour": 7, "minute": 30, "repeats": true}, "armedFrom": 756000000}]}
//
// (trigger parts that are absent are left out; "armedFrom" is seconds since 2001). Every write replaces the
// file atomically; `update` holds a lock on a file beside it for the whole read-change-write, so the app and the
// agent never lose each other's changes. A file that is not this shape is refused whole, with a reason, and never
// overwritten by a read; a single request that is malformed is skipped with its reason and the others are read
// (the next update writes them back and keeps the file as it was beside it). A request with a text longer than
// `kMaximumTextBytes` is never written.
class PendingRequestsFile {
public:
    explicit PendingRequestsFile(std::filesystem::path path) : path_(std::move(path)) {}
    // `<dataFolder>/notifications/pending.json`.
    static PendingRequestsFile standard();
    static std::filesystem::path standardFolder();

    const std::filesystem::path& path() const { return path_; }

    // The requests in the file; none when there is no file yet. Requests that were skipped are described in
    // `skipped` when given.
    core::Result<std::vector<Request>> read(std::vector<std::string>* skipped = nullptr) const;
    core::Result<void> write(const std::vector<Request>& requests) const;
    // Reads, lets `change` edit the list, and writes it back (only when it changed), under the lock.
    core::Result<void> update(const std::function<void(std::vector<Request>&)>& change) const;

    static core::Result<std::vector<Request>> parse(std::string_view text, std::vector<std::string>* skipped = nullptr);
    static std::string serialize(const std::vector<Request>& requests);

    // The most requests and the largest file the reader takes.
    static constexpr std::size_t kMaximumRequests = 4096;
    static constexpr std::size_t kMaximumFileSize = 4 * 1024 * 1024;

private:
    std::filesystem::path path_;
};

}  // namespace notifications
