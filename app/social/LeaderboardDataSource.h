#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "social/LeaderboardDataStore.h"
#include "social/LeaderboardRecords.h"

namespace social {

// The sections of the board, always in this order.
enum class LeaderboardSection { filter, header, rows };
inline constexpr std::array<LeaderboardSection, 3> allLeaderboardSections = {
    LeaderboardSection::filter, LeaderboardSection::header, LeaderboardSection::rows};
std::optional<LeaderboardSection> leaderboardSectionFromRawValue(int raw);

// One item of the board. Items are told apart by their kind and payload: a header by its records, a row by
// its record (records compare by `id` and `uid` only), a placeholder by its UUID; the other kinds are one item
// each.
struct LeaderboardItem {
    enum class Kind { filter, header, row, empty, inviteFriend, loading, error };

    Kind kind = Kind::filter;
    std::vector<LeaderboardUserRecord> records;  // header: up to three, best first; row: one
    std::string loadingId;                       // loading: a UUID

    static LeaderboardItem filter() { return {Kind::filter, {}, {}}; }
    static LeaderboardItem header(std::vector<LeaderboardUserRecord> top) { return {Kind::header, std::move(top), {}}; }
    static LeaderboardItem row(LeaderboardUserRecord record) { return {Kind::row, {std::move(record)}, {}}; }
    static LeaderboardItem empty() { return {Kind::empty, {}, {}}; }
    static LeaderboardItem inviteFriend() { return {Kind::inviteFriend, {}, {}}; }
    static LeaderboardItem error() { return {Kind::error, {}, {}}; }

    // The placeholders, made once per process: one for the header, nine for the rows.
    static const LeaderboardItem& headerLoadingItem();
    static const std::vector<LeaderboardItem>& rowLoadingItems();

    // A text that is equal for two items exactly when the items are equal.
    std::string identity() const;
    // The record of a row (the first of a header).
    const LeaderboardUserRecord& record() const { return records.front(); }

    friend bool operator==(const LeaderboardItem& a, const LeaderboardItem& b);
};

struct LeaderboardItemHash {
    std::size_t operator()(const LeaderboardItem& item) const;
};

// What the board shows: the sections present, in order, each with its items.
class LeaderboardSnapshot {
public:
    struct Section {
        LeaderboardSection section;
        std::vector<LeaderboardItem> items;
    };

    const std::vector<Section>& sections() const { return sections_; }
    bool hasSection(LeaderboardSection section) const;
    // The items of `section`; none when the section is missing.
    const std::vector<LeaderboardItem>& items(LeaderboardSection section) const;
    std::size_t numberOfItems() const;

    // Appends the sections not yet present, in order.
    void appendSections(const std::vector<LeaderboardSection>& sections);
    // Inserts `section` right after `after` (at the end when `after` is missing).
    void insertSection(LeaderboardSection section, LeaderboardSection after);
    void deleteSections(const std::vector<LeaderboardSection>& sections);
    // Appends the items not already in the snapshot (an identity appears once at most).
    void appendItems(const std::vector<LeaderboardItem>& items, LeaderboardSection section);
    // Removes the items wherever they are; missing ones are ignored.
    void deleteItems(const std::vector<LeaderboardItem>& items);
    bool contains(const LeaderboardItem& item) const;

private:
    Section* find(LeaderboardSection section);
    std::vector<Section> sections_;
};

// Whether a reload's answer held records; `busy` when a global request of the scope was already running and
// nothing else changed.
struct LeaderboardReloadOutcome {
    bool hasRecords = false;
    bool busy = false;
};

// The board's content: the chosen segment and time scope, the last friends board and the global records per
// scope, turned into snapshots of the three sections. Main thread; snapshots go to `apply`.
class LeaderboardDataSource : public std::enable_shared_from_this<LeaderboardDataSource> {
public:
    using ApplySnapshot = std::function<void(const LeaderboardSnapshot& snapshot, bool animated)>;
    using ReloadCompletion = std::function<void(const core::Result<LeaderboardReloadOutcome>&)>;
    // Reports a failed reload to the error sink (by default `BackendHelper::logError`).
    using ReportError = std::function<void(const core::Error&)>;

    LeaderboardDataSource(std::shared_ptr<LeaderboardDataStore> store, ApplySnapshot apply, LeaderboardSegment segment,
                          LeaderboardTimeScope timeScope, ReportError report = {});

    // The first snapshot: the filter, the header placeholder and the nine row placeholders.
    static LeaderboardSnapshot initialSnapshot();
    // Applies `snapshot` as the current one.
    void applySnapshot(const LeaderboardSnapshot& snapshot, bool animated);
    const LeaderboardSnapshot& snapshot() const { return snapshot_; }

    // Loads the board of the current segment and scope. The global board starts again from its first page:
    // its records replace those of the scope, so new leaders and changed totals show; paging appends.
    void reload(ReloadCompletion completion);
    // The next global page of the current scope, appended.
    void loadNextPage();
    void setTimeScope(LeaderboardTimeScope scope);
    void setSegment(LeaderboardSegment segment);

    LeaderboardSegment segment() const { return segment_; }
    LeaderboardTimeScope timeScope() const { return timeScope_; }
    const std::optional<FriendLeaderboardModel>& friendModel() const { return friendModel_; }
    // The global records of `scope` in the order of arrival.
    const std::vector<LeaderboardUserRecord>& globalRecords(LeaderboardTimeScope scope) const;
    bool hasData() const;
    // Whether the board shows records (the top-three block is in the header), not a blank board, the
    // placeholders or the error.
    bool showsBoard() const;

    // The friends board's list of `scope`.
    static const std::vector<LeaderboardUserRecord>& list(const FriendLeaderboardModel& model,
                                                          LeaderboardTimeScope scope);
    // The snapshot of a board of `records` (best first) built on `current`: records de-duplicated by identity,
    // the top three in the header, the rest as rows; fewer than two records add the empty notice and the invite.
    static LeaderboardSnapshot boardSnapshot(LeaderboardSnapshot current,
                                             const std::vector<LeaderboardUserRecord>& records);

private:
    void showLoading();
    void showError();
    void showBlank(bool animated);
    void showRecords(const std::vector<LeaderboardUserRecord>& records);
    void applyFriendModel(const FriendLeaderboardModel& model, LeaderboardTimeScope scope);
    void mergeGlobalRecords(const std::vector<LeaderboardUserRecord>& records, LeaderboardTimeScope scope,
                            bool replace);
    void fail(const core::Error& error, const ReloadCompletion& completion);

    std::shared_ptr<LeaderboardDataStore> store_;
    ApplySnapshot apply_;
    ReportError report_;
    LeaderboardSegment segment_;
    LeaderboardTimeScope timeScope_;
    std::optional<FriendLeaderboardModel> friendModel_;
    std::map<LeaderboardTimeScope, std::vector<LeaderboardUserRecord>> globalRecords_;
    LeaderboardSnapshot snapshot_;
};

}  // namespace social
