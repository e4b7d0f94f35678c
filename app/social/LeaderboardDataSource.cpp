/*
 * Turns leaderboard data into what the board shows. Items are told apart by a text identity, and
 * snapshots hold ordered sections in which an identity appears once at most. The data source asks
 * the store for the friends board or a page of global records. Answers come back through a weak
 * reference, and they change the board only while their scope and segment are still the current
 * ones. Global records are kept per scope and merged without duplicates, while the friends model
 * is kept whole. Every change reaches the screen through applySnapshot; weak_from_this needs the
 * source to be owned by a std::shared_ptr.
 */
#include "social/LeaderboardDataSource.h"

#include <QUuid>
#include <algorithm>
#include <unordered_set>

#include "support/BackendHelper.h"

namespace social {

std::optional<LeaderboardSection> leaderboardSectionFromRawValue(int raw) {
    // Raw values 0, 1 and 2 map to filter, header and rows in enum order; -1 or 3 give none.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<LeaderboardSection>(raw);
}

// ---- Items

namespace {

// Each placeholder needs its own identity, so each gets a fresh UUID, written without braces.
std::string newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// A present text as its length and bytes, so that no two different records give the same text.
void appendPart(std::string& out, const std::optional<std::string>& part) {
    // An absent part is written as "-". A present part always starts with a digit, so the two
    // can't be confused: id "ab" with no uid gives "2:ab-".
    if (!part) {
        out += '-';
        return;
    }
    out += std::to_string(part->size());
    out += ':';
    out += *part;
}

// Only id and uid enter the text, so two records that differ in other fields give the same
// identity.
void appendRecord(std::string& out, const LeaderboardUserRecord& record) {
    appendPart(out, record.id);
    appendPart(out, record.uid);
}

}  // namespace

const LeaderboardItem& LeaderboardItem::headerLoadingItem() {
    static const LeaderboardItem item{Kind::loading, {}, newUuid()};
    return item;
}

const std::vector<LeaderboardItem>& LeaderboardItem::rowLoadingItems() {
    static const std::vector<LeaderboardItem> items = [] {
        std::vector<LeaderboardItem> made;
        for (int i = 0; i < 9; ++i) made.push_back({Kind::loading, {}, newUuid()});
        return made;
    }();
    return items;
}

std::string LeaderboardItem::identity() const {
    // The first character is the kind's ordinal as a digit: filter '0', header '1', row '2',
    // loading '5'. A row whose id is "a" and uid is "b" gives "21:a1:b".
    std::string out(1, static_cast<char>('0' + static_cast<int>(kind)));
    switch (kind) {
        case Kind::header:
            // The record count comes before the records, so a header with no records is "10".
            out += std::to_string(records.size());
            for (const LeaderboardUserRecord& record : records) appendRecord(out, record);
            break;
        case Kind::row:
            // Only the first record of a row counts; a row with no records is just "2".
            if (!records.empty()) appendRecord(out, records.front());
            break;
        case Kind::loading:
            // The filter, empty, invite and error kinds add nothing after the digit, so each of
            // them is a single item.
            out += loadingId;
            break;
        default:
            break;
    }
    return out;
}

// Header and row items compare their records vectors with the record type's own ==. Loading items
// compare by UUID, and the kinds without a payload are equal whenever their kinds match.
bool operator==(const LeaderboardItem& a, const LeaderboardItem& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case LeaderboardItem::Kind::header:
        case LeaderboardItem::Kind::row:
            return a.records == b.records;
        case LeaderboardItem::Kind::loading:
            return a.loadingId == b.loadingId;
        default:
            return true;
    }
}

std::size_t LeaderboardItemHash::operator()(const LeaderboardItem& item) const {
    // Hashes the identity text, so items that share an identity land in the same bucket.
    return std::hash<std::string>{}(item.identity());
}

// ---- Snapshot

bool LeaderboardSnapshot::hasSection(LeaderboardSection section) const {
    return std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) { return s.section == section; });
}

const std::vector<LeaderboardItem>& LeaderboardSnapshot::items(LeaderboardSection section) const {
    // A static empty vector lets a missing section still return a reference.
    static const std::vector<LeaderboardItem> none;
    for (const Section& s : sections_) {
        if (s.section == section) return s.items;
    }
    return none;
}

std::size_t LeaderboardSnapshot::numberOfItems() const {
    std::size_t count = 0;
    for (const Section& s : sections_) count += s.items.size();
    return count;
}

LeaderboardSnapshot::Section* LeaderboardSnapshot::find(LeaderboardSection section) {
    for (Section& s : sections_) {
        if (s.section == section) return &s;
    }
    return nullptr;
}

void LeaderboardSnapshot::appendSections(const std::vector<LeaderboardSection>& sections) {
    for (LeaderboardSection section : sections) {
        // Sections already present are skipped, so appending {header, rows} again changes nothing.
        // New sections keep the order of the argument.
        if (!hasSection(section)) sections_.push_back({section, {}});
    }
}

void LeaderboardSnapshot::insertSection(LeaderboardSection section, LeaderboardSection after) {
    if (hasSection(section)) return;
    auto at = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return s.section == after; });
    if (at == sections_.end()) {
        sections_.push_back({section, {}});
    } else {
        // The new section goes right after `after`; with [filter, rows], inserting header after
        // filter gives [filter, header, rows].
        sections_.insert(at + 1, Section{section, {}});
    }
}

void LeaderboardSnapshot::deleteSections(const std::vector<LeaderboardSection>& sections) {
    // Removing a section also drops every item in it.
    std::erase_if(sections_, [&](const Section& s) {
        return std::find(sections.begin(), sections.end(), s.section) != sections.end();
    });
}

void LeaderboardSnapshot::appendItems(const std::vector<LeaderboardItem>& items, LeaderboardSection section) {
    Section* target = find(section);
    // When the section is missing, the items are dropped without notice.
    if (!target) return;
    // Identities are gathered from every section, so an item already shown elsewhere is neither
    // moved nor copied. A duplicate inside `items` keeps only its first occurrence.
    std::unordered_set<std::string> present;
    for (const Section& s : sections_) {
        for (const LeaderboardItem& item : s.items) present.insert(item.identity());
    }
    for (const LeaderboardItem& item : items) {
        if (present.insert(item.identity()).second) target->items.push_back(item);
    }
}

void LeaderboardSnapshot::deleteItems(const std::vector<LeaderboardItem>& items) {
    std::unordered_set<std::string> gone;
    for (const LeaderboardItem& item : items) gone.insert(item.identity());
    for (Section& s : sections_) {
        // Matching is by identity, so a row with the same id and uid goes even if its other fields
        // differ.
        std::erase_if(s.items, [&](const LeaderboardItem& item) { return gone.contains(item.identity()); });
    }
}

bool LeaderboardSnapshot::contains(const LeaderboardItem& item) const {
    return std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
        // Matching here uses operator==, not identity.
        return std::find(s.items.begin(), s.items.end(), item) != s.items.end();
    });
}

// ---- Data source

LeaderboardDataSource::LeaderboardDataSource(std::shared_ptr<LeaderboardDataStore> store, ApplySnapshot apply,
                                             LeaderboardSegment segment, LeaderboardTimeScope timeScope,
                                             ReportError report)
    : store_(std::move(store)),
      apply_(std::move(apply)),
      report_(std::move(report)),
      segment_(segment),
      timeScope_(timeScope) {
    // The default sink lets fail call report_ without a null check.
    if (!report_) report_ = [](const core::Error& error) { BackendHelper::logError(error); };
}

LeaderboardSnapshot LeaderboardDataSource::initialSnapshot() {
    LeaderboardSnapshot snapshot;
    // Sections are added first because appendItems ignores items for a missing section.
    snapshot.appendSections({LeaderboardSection::filter, LeaderboardSection::header, LeaderboardSection::rows});
    snapshot.appendItems({LeaderboardItem::filter()}, LeaderboardSection::filter);
    snapshot.appendItems({LeaderboardItem::headerLoadingItem()}, LeaderboardSection::header);
    snapshot.appendItems(LeaderboardItem::rowLoadingItems(), LeaderboardSection::rows);
    return snapshot;
}

void LeaderboardDataSource::applySnapshot(const LeaderboardSnapshot& snapshot, bool animated) {
    // The snapshot is stored before the callback runs, so the callback already sees it through
    // snapshot().
    snapshot_ = snapshot;
    if (apply_) apply_(snapshot_, animated);
}

const std::vector<LeaderboardUserRecord>& LeaderboardDataSource::list(const FriendLeaderboardModel& model,
                                                                      LeaderboardTimeScope scope) {
    // The today scope, and any value not listed, returns the today list.
    switch (scope) {
        case LeaderboardTimeScope::allTime:
            return model.allTime;
        case LeaderboardTimeScope::monthly:
            return model.monthly;
        case LeaderboardTimeScope::weekly:
            return model.weekly;
        case LeaderboardTimeScope::yearly:
            return model.yearly;
        case LeaderboardTimeScope::today:
            break;
    }
    return model.today;
}

const std::vector<LeaderboardUserRecord>& LeaderboardDataSource::globalRecords(LeaderboardTimeScope scope) const {
    static const std::vector<LeaderboardUserRecord> none;
    auto found = globalRecords_.find(scope);
    return found == globalRecords_.end() ? none : found->second;
}

bool LeaderboardDataSource::hasData() const {
    // For friends, the source has data only when a model has arrived and its list for the current
    // scope is non-empty. For global, it has data when records are stored for the current scope.
    if (segment_ == LeaderboardSegment::friends) return friendModel_ && !list(*friendModel_, timeScope_).empty();
    return !globalRecords(timeScope_).empty();
}

void LeaderboardDataSource::showBlank(bool animated) {
    // Header and rows are deleted with their items and added back empty at the end. The filter
    // section and its item stay in front.
    LeaderboardSnapshot snapshot = snapshot_;
    snapshot.deleteSections({LeaderboardSection::header, LeaderboardSection::rows});
    snapshot.appendSections({LeaderboardSection::header, LeaderboardSection::rows});
    applySnapshot(snapshot, animated);
}

void LeaderboardDataSource::showLoading() {
    LeaderboardSnapshot snapshot = snapshot_;
    snapshot.deleteSections({LeaderboardSection::header, LeaderboardSection::rows});
    snapshot.appendSections({LeaderboardSection::header, LeaderboardSection::rows});
    // This is the same reset as showBlank, followed by the placeholders, and it is always
    // animated.
    snapshot.appendItems({LeaderboardItem::headerLoadingItem()}, LeaderboardSection::header);
    snapshot.appendItems(LeaderboardItem::rowLoadingItems(), LeaderboardSection::rows);
    applySnapshot(snapshot, true);
}

bool LeaderboardDataSource::showsBoard() const {
    const auto& header = snapshot_.items(LeaderboardSection::header);
    // Only boardSnapshot puts a header-kind item into the snapshot.
    return std::any_of(header.begin(), header.end(),
                       [](const LeaderboardItem& item) { return item.kind == LeaderboardItem::Kind::header; });
}

void LeaderboardDataSource::showError() {
    // Records on show stay. A board left blank by a switch of segment or scope (records of the new one were kept
    // from before, so it waited for their answer without placeholders) says that loading failed, as the
    // placeholders do: it would otherwise stay blank until the next reload that works.
    if (hasData() && showsBoard()) return;
    LeaderboardSnapshot snapshot = snapshot_;
    snapshot.deleteSections({LeaderboardSection::header, LeaderboardSection::rows});
    snapshot.appendSections({LeaderboardSection::header, LeaderboardSection::rows});
    // The error item alone fills the header; the rows section stays empty.
    snapshot.appendItems({LeaderboardItem::error()}, LeaderboardSection::header);
    applySnapshot(snapshot, true);
}

LeaderboardSnapshot LeaderboardDataSource::boardSnapshot(LeaderboardSnapshot snapshot,
                                                         const std::vector<LeaderboardUserRecord>& records) {
    // Two records of one identity would be one item twice: the first one stays.
    std::vector<LeaderboardUserRecord> unique;
    unique.reserve(records.size());
    std::unordered_set<LeaderboardUserRecord, LeaderboardUserRecordHash> seen;
    for (const LeaderboardUserRecord& record : records) {
        // The first record of an identity keeps its place in the order; later copies are dropped.
        if (seen.insert(record).second) unique.push_back(record);
    }
    // The top block takes at most three records: five records give three, two give two.
    std::vector<LeaderboardUserRecord> top(
        unique.begin(), unique.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(unique.size()), 3));

    std::vector<LeaderboardItem> gone{LeaderboardItem::headerLoadingItem(), LeaderboardItem::error()};
    gone.insert(gone.end(), LeaderboardItem::rowLoadingItems().begin(), LeaderboardItem::rowLoadingItems().end());
    // The placeholders and the error are removed wherever they are, including the filter section,
    // which deleteSections leaves untouched.
    snapshot.deleteItems(gone);
    snapshot.deleteSections({LeaderboardSection::header, LeaderboardSection::rows});
    // After header and rows are deleted, only the filter section can remain. Without it the
    // snapshot is empty, and the fresh one starts with the filter section.
    if (!snapshot.hasSection(LeaderboardSection::filter)) {
        LeaderboardSnapshot fresh;
        fresh.appendSections({LeaderboardSection::filter});
        for (const auto& section : snapshot.sections()) {
            fresh.appendSections({section.section});
            fresh.appendItems(section.items, section.section);
        }
        snapshot = fresh;
    }
    // appendItems skips the filter item when it is already there.
    snapshot.appendItems({LeaderboardItem::filter()}, LeaderboardSection::filter);
    // These two inserts restore the order filter, header, rows.
    snapshot.insertSection(LeaderboardSection::header, LeaderboardSection::filter);
    snapshot.insertSection(LeaderboardSection::rows, LeaderboardSection::header);

    std::vector<LeaderboardItem> header;
    // With fewer than two records, the header becomes [empty, header, invite]. One record gives a
    // one-record block, and none gives an empty block.
    if (unique.size() < 2) header.push_back(LeaderboardItem::empty());
    header.push_back(LeaderboardItem::header(std::move(top)));
    if (unique.size() < 2) header.push_back(LeaderboardItem::inviteFriend());
    snapshot.appendItems(header, LeaderboardSection::header);

    // Rows start at the fourth record. Five records give two rows, and exactly three give no rows.
    if (unique.size() >= 4) {
        std::vector<LeaderboardItem> rows;
        rows.reserve(unique.size() - 3);
        for (std::size_t i = 3; i < unique.size(); ++i) rows.push_back(LeaderboardItem::row(unique[i]));
        snapshot.appendItems(rows, LeaderboardSection::rows);
    }
    return snapshot;
}

void LeaderboardDataSource::showRecords(const std::vector<LeaderboardUserRecord>& records) {
    // The board is built on the current snapshot, so the filter section and its item carry over.
    applySnapshot(boardSnapshot(snapshot_, records), true);
}

void LeaderboardDataSource::fail(const core::Error& error, const ReloadCompletion& completion) {
    // The board shows the error before the caller and the sink hear of it.
    showError();
    if (completion) completion(error);
    report_(error);
}

void LeaderboardDataSource::reload(ReloadCompletion completion) {
    // Placeholders appear only when nothing is known for the current segment and scope. Otherwise
    // the kept records stay until the answer arrives.
    if (!hasData()) showLoading();
    // The scope is captured so the answer is filed under the scope it was asked for, even after a
    // switch.
    const LeaderboardTimeScope scope = timeScope_;
    std::weak_ptr<LeaderboardDataSource> weak = weak_from_this();
    if (segment_ == LeaderboardSegment::friends) {
        // The sink is copied so a failure is still reported after the source is gone.
        ReportError report = report_;
        store_->fetchFriends([weak, scope, completion = std::move(completion),
                              report](const core::Result<FriendLeaderboardModel>& answer) {
            auto self = weak.lock();
            if (!answer) {
                if (self) {
                    self->fail(answer.error(), completion);
                } else {
                    // With no source left, the caller and the sink still get the error.
                    if (completion) completion(answer.error());
                    report(answer.error());
                }
                return;
            }
            const FriendLeaderboardModel& model = *answer;
            // hasRecords is true when any scope's list has records, not only the current one; busy
            // is always false for friends.
            const bool any = !model.allTime.empty() || !model.yearly.empty() || !model.monthly.empty() ||
                             !model.weekly.empty() || !model.today.empty();
            // The caller hears the outcome before the board updates.
            if (completion) completion(LeaderboardReloadOutcome{any, false});
            if (self) self->applyFriendModel(model, scope);
        });
        return;
    }
    // A reload starts the scope again from its first page, with nothing known.
    store_->fetchGlobal(
        false, scope, {},
        [weak, scope, completion = std::move(completion)](const core::Result<GlobalLeaderboardAnswer>& answer) {
            auto self = weak.lock();
            // Unlike the friends path, a global answer that finds the source gone calls no
            // completion and reports nothing.
            if (!self) return;
            if (!answer) {
                self->fail(answer.error(), completion);
                return;
            }
            if (answer->busy) {
                // A busy answer merges nothing; the caller gets whether the scope already has
                // data, along with busy.
                if (completion) completion(LeaderboardReloadOutcome{self->hasData(), true});
                return;
            }
            // Replacing clears the scope's stored records, so the first page starts the list anew.
            self->mergeGlobalRecords(answer->records, scope, true);
            // hasRecords reflects this page alone.
            if (completion) completion(LeaderboardReloadOutcome{!answer->records.empty(), false});
        });
}

void LeaderboardDataSource::loadNextPage() {
    // Placeholders wait for the reload's own first page: a next page asked now would only run before it.
    if (snapshot_.contains(LeaderboardItem::headerLoadingItem())) return;
    const LeaderboardTimeScope scope = timeScope_;
    std::weak_ptr<LeaderboardDataSource> weak = weak_from_this();
    // true asks for the next page; the scope's known records go along with the request.
    store_->fetchGlobal(true, scope, globalRecords(scope),
                        [weak, scope](const core::Result<GlobalLeaderboardAnswer>& answer) {
                            auto self = weak.lock();
                            // A busy answer is ignored, and a failed page is never passed to
                            // report_.
                            if (!self || (answer && answer->busy)) return;
                            if (!answer) {
                                // Rows already shown stay; placeholders still waiting for the first records
                                // give way to the error rather than loading for good.
                                if (scope == self->timeScope_ && self->segment_ == LeaderboardSegment::global &&
                                    self->snapshot_.contains(LeaderboardItem::headerLoadingItem()))
                                    self->showError();
                                return;
                            }
                            // The page is appended without duplicates even when its scope is no
                            // longer current; it is shown only if it still is.
                            self->mergeGlobalRecords(answer->records, scope, false);
                        });
}

void LeaderboardDataSource::applyFriendModel(const FriendLeaderboardModel& model, LeaderboardTimeScope scope) {
    friendModel_ = model;
    // The model is kept even for a stale scope or segment, so a later switch back finds it.
    if (scope != timeScope_ || segment_ != LeaderboardSegment::friends) return;
    // Blanking first applies one snapshot, and showRecords then applies a second one built on the
    // blank board.
    showBlank(true);
    showRecords(list(model, scope));
}

void LeaderboardDataSource::mergeGlobalRecords(const std::vector<LeaderboardUserRecord>& records,
                                               LeaderboardTimeScope scope, bool replace) {
    // operator[] creates an empty list for a scope that has never been seen.
    std::vector<LeaderboardUserRecord>& set = globalRecords_[scope];
    if (replace) set.clear();
    // Duplicates are checked against the stored list and within the batch; a record that arrived
    // first keeps its place.
    std::unordered_set<LeaderboardUserRecord, LeaderboardUserRecordHash> present(set.begin(), set.end());
    for (const LeaderboardUserRecord& record : records) {
        if (present.insert(record).second) set.push_back(record);
    }
    // Records of another scope or segment are only stored; they show after a switch back.
    if (scope == timeScope_ && segment_ == LeaderboardSegment::global) showRecords(set);
}

void LeaderboardDataSource::setTimeScope(LeaderboardTimeScope scope) {
    // Choosing the same scope again does nothing and starts no reload.
    if (scope == timeScope_) return;
    timeScope_ = scope;
    // The board is blanked without animation. If records of the new scope are already kept, reload
    // shows no placeholders, so the board stays blank until the answer arrives.
    showBlank(false);
    reload({});
}

void LeaderboardDataSource::setSegment(LeaderboardSegment segment) {
    // Choosing the same segment again does nothing and starts no reload.
    if (segment == segment_) return;
    segment_ = segment;
    showBlank(false);
    reload({});
}

}  // namespace social
