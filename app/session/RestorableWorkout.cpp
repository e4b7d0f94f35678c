/*
 * Writes and reads the JSON snapshot of an unfinished workout and builds it from a live `Workout`.
 * Encoding appends text by hand in a fixed key order (startDate, endDate, workoutType, rests,
 * sets, version), with numbers from `to_chars`, so equal snapshots give equal bytes. Decoding
 * parses with nlohmann::json without exceptions and walks the tree with `Reader`. `Reader` stops
 * at the first problem and keeps its message, which `decode` turns into a `kUndecodable` error.
 * `from` sorts rests, push-ups and sets so that the snapshot lists them in time order.
 */
#include "session/RestorableWorkout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/Workout.h"

namespace {

using nlohmann::json;

// Shortest text that reads back as the same value; whole numbers have no fraction ("60", not "60.0").
template <class Number>
void appendNumber(Number value, std::string& out) {
    // `to_chars` without a format or precision gives the shortest text that parses back to the
    // same value, for example 60.0 as "60" and 0.1f as "0.1". 64 characters hold any float or
    // double written this way.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// An absent height writes nothing and succeeds. A NaN or infinity has no JSON form, so it returns
// false and the whole encode fails. `first` is shared with the push-up's other keys, so a comma
// goes before every key but the first.
bool appendHeight(std::string_view key, std::optional<float> value, bool& first, std::string& out) {
    if (!value) return true;
    if (!std::isfinite(*value)) return false;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
    appendNumber(*value, out);
    return true;
}

// Each read returns false on a problem and writes the message to `*error`; a null `error` drops
// the message but still fails.
struct Reader {
    std::string* error;

    bool fail(std::string message) const {
        if (error) *error = std::move(message);
        return false;
    }

    bool requireObject(const json& value, std::string_view what) const {
        if (value.is_object()) return true;
        return fail(std::string(what) + " is not an object");
    }

    bool readDate(const json& object, const char* key, core::Date& out) const {
        const auto it = object.find(key);
        // For a required key, null is refused just as a missing key is.
        if (it == object.end() || it->is_null()) return fail(std::string("missing \"") + key + "\"");
        if (!it->is_number()) return fail(std::string("\"") + key + "\" is not a number");
        // `is_number` admits integers too, so both 60 and 60.5 read as seconds.
        const double seconds = it->get<double>();
        if (!std::isfinite(seconds)) return fail(std::string("\"") + key + "\" is not finite");
        out = core::Date::fromSecondsSince2001(seconds);
        return true;
    }

    // Absent or null clears `out` and succeeds. A present value of the wrong type still fails the
    // whole snapshot.
    bool readOptionalDate(const json& object, const char* key, std::optional<core::Date>& out) const {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            out.reset();
            return true;
        }
        core::Date date;
        if (!readDate(object, key, date)) return false;
        out = date;
        return true;
    }

    bool readOptionalFloat(const json& object, const char* key, std::optional<float>& out) const {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            out.reset();
            return true;
        }
        if (!it->is_number()) return fail(std::string("\"") + key + "\" is not a number");
        const double value = it->get<double>();
        // This is checked before narrowing because a double beyond the float range would become an
        // infinity. For example, 1e39 is refused, while 3.5 is kept.
        if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
            return fail(std::string("\"") + key + "\" does not fit a 32-bit float");
        }
        out = static_cast<float>(value);
        return true;
    }

    bool readString(const json& object, const char* key, std::string& out) const {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return fail(std::string("missing \"") + key + "\"");
        if (!it->is_string()) return fail(std::string("\"") + key + "\" is not a string");
        out = it->get<std::string>();
        return true;
    }

    bool readOptionalString(const json& object, const char* key, std::optional<std::string>& out) const {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            out.reset();
            return true;
        }
        std::string text;
        if (!readString(object, key, text)) return false;
        out = std::move(text);
        return true;
    }

    // The pointer refers into `object` and is valid only as long as `object` lives.
    const json* array(const json& object, const char* key) const {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            fail(std::string("missing \"") + key + "\"");
            return nullptr;
        }
        if (!it->is_array()) {
            fail(std::string("\"") + key + "\" is not an array");
            return nullptr;
        }
        return &*it;
    }
};

}  // namespace

void RestorableWorkout::encodeDate(core::Date date, std::string& out) { appendNumber(date.secondsSince2001(), out); }

// Escapes as the stored format always has: quote, backslash, slash and control characters.
void RestorableWorkout::encodeString(std::string_view text, std::string& out) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xf];
                    out += hex[c & 0xf];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void RestorableWorkout::encodeRest(const RestorableRest& rest, std::string& out) {
    out += "{\"endDate\":";
    encodeDate(rest.endDate, out);
    out += ",\"startDate\":";
    encodeDate(rest.startDate, out);
    out += '}';
}

// Returns false on a non-finite height. `out` then already holds the opening of this set, and
// `encode` drops its whole string in that case.
bool RestorableWorkout::encodeSet(const RestorableSet& set, std::string& out) {
    out += "{\"pushUps\":[";
    bool firstPushUp = true;
    for (const RestorablePushup& pushUp : set.pushUps) {
        if (!firstPushUp) out += ',';
        firstPushUp = false;
        out += '{';
        bool first = true;
        // The timestamp, when present, is the first key. A push-up with no timestamp and no
        // heights is written as `{}`.
        if (pushUp.timestamp) {
            out += "\"timestamp\":";
            encodeDate(*pushUp.timestamp, out);
            first = false;
        }
        if (!appendHeight("highestPoint", pushUp.highestPoint, first, out)) return false;
        if (!appendHeight("lowestPoint", pushUp.lowestPoint, first, out)) return false;
        out += '}';
    }
    out += "]}";
    return true;
}

std::optional<std::string> RestorableWorkout::encode() const {
    std::string out;
    // Only a capacity guess from the counts; it has no effect on the text.
    out.reserve(96 + 64 * static_cast<std::size_t>(pushUpCount()) + 48 * rests.size());
    out += "{\"startDate\":";
    encodeDate(startDate, out);
    if (endDate) {
        out += ",\"endDate\":";
        encodeDate(*endDate, out);
    }
    if (workoutType) {
        out += ",\"workoutType\":";
        encodeString(*workoutType, out);
    }
    out += ",\"rests\":[";
    for (std::size_t i = 0; i < rests.size(); ++i) {
        if (i) out += ',';
        encodeRest(rests[i], out);
    }
    out += "],\"sets\":[";
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i) out += ',';
        // A single unwritable height discards the whole snapshot text.
        if (!encodeSet(sets[i], out)) return std::nullopt;
    }
    out += "],\"version\":";
    encodeString(version, out);
    out += '}';
    return out;
}

// Checks run in document order, and the first failure decides the error description. Keys that are
// never looked up, including unknown ones, are ignored.
core::Result<RestorableWorkout> RestorableWorkout::decode(std::string_view text) {
    std::string why;
    const Reader reader{&why};
    const auto refused = [&why] { return core::Error::make(std::string(kErrorDomain), kUndecodable, why); };
    // With `allow_exceptions` false, malformed input yields a discarded value instead of throwing.
    const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        reader.fail("not JSON");
        return refused();
    }
    if (!reader.requireObject(root, "the snapshot")) return refused();

    RestorableWorkout workout;
    if (!reader.readDate(root, "startDate", workout.startDate)) return refused();
    if (!reader.readOptionalDate(root, "endDate", workout.endDate)) return refused();
    if (!reader.readOptionalString(root, "workoutType", workout.workoutType)) return refused();

    const json* rests = reader.array(root, "rests");
    if (!rests) return refused();
    for (const json& item : *rests) {
        if (!reader.requireObject(item, "a rest")) return refused();
        RestorableRest rest;
        if (!reader.readDate(item, "endDate", rest.endDate)) return refused();
        if (!reader.readDate(item, "startDate", rest.startDate)) return refused();
        workout.rests.push_back(rest);
    }

    const json* sets = reader.array(root, "sets");
    if (!sets) return refused();
    for (const json& item : *sets) {
        if (!reader.requireObject(item, "a set")) return refused();
        const json* pushUps = reader.array(item, "pushUps");
        if (!pushUps) return refused();
        RestorableSet set;
        set.pushUps.reserve(pushUps->size());
        for (const json& entry : *pushUps) {
            if (!reader.requireObject(entry, "a push-up")) return refused();
            RestorablePushup pushUp;
            if (!reader.readOptionalDate(entry, "timestamp", pushUp.timestamp)) return refused();
            if (!reader.readOptionalFloat(entry, "highestPoint", pushUp.highestPoint)) return refused();
            if (!reader.readOptionalFloat(entry, "lowestPoint", pushUp.lowestPoint)) return refused();
            set.pushUps.push_back(pushUp);
        }
        workout.sets.push_back(std::move(set));
    }

    // `version` is required. It is read after the arrays, so its absence rejects even an otherwise
    // complete snapshot.
    if (!reader.readString(root, "version", workout.version)) return refused();
    return workout;
}

// `now` is taken once, so every missing date in this snapshot gets the same value and sorts at the
// same place.
RestorableWorkout RestorableWorkout::from(const Workout& workout, std::string version) {
    const core::Date now = core::Date::now();
    RestorableWorkout snapshot;
    snapshot.startDate = workout.start();
    snapshot.workoutType = workout.workoutType();
    snapshot.version = std::move(version);

    std::vector<const Rest*> rests(workout.rests().begin(), workout.rests().end());
    // A rest with no start sorts as if it began at `now`.
    std::stable_sort(rests.begin(), rests.end(), [now](const Rest* a, const Rest* b) {
        return a->startDate().value_or(now) < b->startDate().value_or(now);
    });
    snapshot.rests.reserve(rests.size());
    for (const Rest* rest : rests) {
        // A rest still running has no end yet; it is written as ending now.
        snapshot.rests.push_back({rest->endDate().value_or(now), rest->startDate().value_or(now)});
    }

    // Pairs each set with its sort key, the time of its first push-up after sorting.
    struct OrderedSet {
        core::Date first;
        RestorableSet set;
    };
    std::vector<OrderedSet> sets;
    sets.reserve(workout.sets().size());
    for (const PushUpSet* set : workout.sets()) {
        std::vector<PushUp*> pushUps(set->pushUps().begin(), set->pushUps().end());
        std::stable_sort(pushUps.begin(), pushUps.end(),
                         [now](const PushUp* a, const PushUp* b) { return PushUp::timeStampAscending(*a, *b, now); });
        OrderedSet ordered{now, {}};
        // A set without push-ups sorts at `now`. A first push-up without a time stamp also counts
        // as `now`.
        if (!pushUps.empty()) ordered.first = pushUps.front()->timeStamp().value_or(now);
        ordered.set.pushUps.reserve(pushUps.size());
        for (const PushUp* pushUp : pushUps) {
            ordered.set.pushUps.push_back({pushUp->timeStamp(), pushUp->highestPoint(), pushUp->lowestPoint()});
        }
        sets.push_back(std::move(ordered));
    }
    // A stable sort keeps the relationship order for sets whose first push-ups share a time.
    std::stable_sort(sets.begin(), sets.end(),
                     [](const OrderedSet& a, const OrderedSet& b) { return a.first < b.first; });
    snapshot.sets.reserve(sets.size());
    for (OrderedSet& ordered : sets) snapshot.sets.push_back(std::move(ordered.set));
    return snapshot;
}

int RestorableWorkout::pushUpCount() const {
    std::size_t count = 0;
    for (const RestorableSet& set : sets) count += set.pushUps.size();
    // Sums sizes as `size_t` and converts to `int` only at the end.
    return static_cast<int>(count);
}
