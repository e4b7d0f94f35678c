// The wire form of the watch link: property lists keep each value's type, frames carry them, and whatever
// arrives malformed is refused with a reason before anything is built from it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "watch/Frame.h"
#include "watch/PropertyList.h"

namespace {

using watch::Array;
using watch::Data;
using watch::Dictionary;
using watch::Frame;
using watch::PropertyList;
using watch::Value;
using Bytes = std::vector<std::uint8_t>;

TEST(PropertyList, EveryTypeComesBackAsItWent) {
    const std::vector<std::pair<const char*, Value>> cases = {
        {"empty text", Value("")},
        {"text", Value("Liegestütze")},
        {"integer", Value(std::int64_t{1733000000})},
        {"negative integer", Value(std::int64_t{-5})},
        {"real", Value(2.5)},
        {"Boolean", Value(true)},
        {"date on the second", Value(core::Date::fromSecondsSince2001(60))},
        {"date with a fraction", Value(core::Date::fromSecondsSince2001(755e6 + 0.25))},
        {"date before 2001", Value(core::Date::fromSecondsSince2001(-86400.5))},
        {"data", Value(Data::fromString("{\"pushUps\":15}"))},
        {"empty data", Value(Data{})},
        {"integer array", Value(Array{Value(3), Value(7), Value(std::int64_t{1733000000})})},
        {"nested", Value(Dictionary{{"2", Value(Array{Value(1)})}, {"date", Value(core::Date())}})},
    };
    for (const auto& [name, value] : cases) {
        const auto bytes = PropertyList::encode(value);
        const auto decoded = PropertyList::decode(bytes);
        ASSERT_TRUE(decoded) << name << ": " << decoded.error().localizedDescription;
        EXPECT_EQ(decoded->taggedJson(), value.taggedJson()) << name;
        EXPECT_TRUE(*decoded == value) << name;
    }
}

TEST(PropertyList, TypesStayApartInTheTaggedForm) {
    const Value message(Dictionary{
        {"1", Value(core::Date::fromSecondsSince2001(60))}, {"3", Value(Data::fromString("hi"))}, {"0", Value("")}});
    EXPECT_EQ(message.taggedJson(), nlohmann::json::parse(R"({"0":"","1":{"$date":60.0},"3":{"$data":"aGk="}})"));
}

// A binary property list made by hand: objects in order, object 0 the top.
Bytes binaryList(const std::vector<Bytes>& objects, std::uint8_t refSize = 1) {
    Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    const std::uint64_t table = out.size();
    for (const auto offset : offsets)
        out.push_back(static_cast<std::uint8_t>(offset >> 8)), out.push_back(offset & 0xFF);
    Bytes trailer(32, 0);
    trailer[6] = 2;
    trailer[7] = refSize;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(objects.size()) >> (56 - 8 * i));
        trailer[24 + i] = static_cast<std::uint8_t>(table >> (56 - 8 * i));
    }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

TEST(PropertyList, MalformedInputIsRefusedWithAReason) {
    // Forty arrays, each holding the next one twice: forty objects that describe 2^40.
    std::vector<Bytes> doubling;
    for (std::uint8_t i = 0; i < 39; ++i)
        doubling.push_back({0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    doubling.push_back({0x10, 0x01});
    // Twenty arrays, each inside the one before.
    std::vector<Bytes> deep;
    for (std::uint8_t i = 0; i < 19; ++i) deep.push_back({0xA1, static_cast<std::uint8_t>(i + 1)});
    deep.push_back({0x10, 0x01});
    const std::string xml = "<?xml version=\"1.0\"?><plist><string>x</string></plist>";
    Bytes truncated = PropertyList::encode(Value(Array{Value(1), Value("two")}));
    truncated.resize(truncated.size() - 5);
    Bytes badOffset = binaryList({{0x10, 0x01}});
    badOffset[badOffset.size() - 33] = 0xFF;  // the one offset points into the table

    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"nothing", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"XML", Bytes(xml.begin(), xml.end())},
        {"truncated", truncated},
        {"offset out of bounds", badOffset},
        {"array holding itself", binaryList({{0xA1, 0x00}})},
        {"reference past the objects", binaryList({{0xA1, 0x07}})},
        {"shared objects expanding past the limit", binaryList(doubling)},
        {"nested too deeply", binaryList(deep)},
        {"too large", Bytes(PropertyList::kMaxBytes + 1, 0)},
    };
    for (const auto& [name, bytes] : cases) {
        const auto decoded = PropertyList::decode(bytes);
        ASSERT_FALSE(decoded) << name;
        EXPECT_FALSE(decoded.error().localizedDescription.empty()) << name;
    }
    // Shared objects within the limits are fine: eight doublings are 511 objects.
    std::vector<Bytes> small(doubling.end() - 9, doubling.end());
    for (std::size_t i = 0; i + 1 < small.size(); ++i)
        small[i] = {0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)};
    EXPECT_TRUE(PropertyList::decode(binaryList(small)));
}

// A list holding one date whose seconds since 2001 are `seconds`, written with the date marker `marker`.
Bytes dateList(double seconds, std::uint8_t marker = 0x33) {
    Bytes date = {marker};
    const auto bits = std::bit_cast<std::uint64_t>(seconds);
    for (int shift = 56; shift >= 0; shift -= 8) date.push_back(static_cast<std::uint8_t>(bits >> shift));
    return binaryList({{0xA1, 0x01}, date});
}

std::optional<double> decodedDate(const Bytes& bytes) {
    const auto decoded = PropertyList::decode(bytes);
    if (!decoded) return std::nullopt;
    const auto* array = decoded->get<Array>();
    const auto* date = array && array->size() == 1 ? (*array)[0].get<core::Date>() : nullptr;
    if (!date) return std::nullopt;
    return date->secondsSince2001();
}

// Dates travel in whole microseconds from 1933 to 2068 and come back as they went, on both sides of 2001; the
// library alone hands them back with the sign of the last second before 2001 lost, a microsecond short now and
// then, and the range folded.
TEST(PropertyList, DatesKeepTheirSignAndMicrosecondsAndThoseOutOfRangeAreRefused) {
    const std::vector<std::pair<double, long long>> read = {
        // seconds on the wire, microseconds read
        {-0.5, -500000},
        {-0.000001, -1},
        {-1.25, -1250000},
        {1.234567, 1234567},
        {1.2345678, 1234568},
        {-1.2345678, -1234568},
        {755e6 + 0.1, 755000000100000},
        {0.9999996, 1000000},
        {-2147483648.0, -2147483648000000},
        {2147483647.999999, 2147483647999999},
    };
    for (const auto& [wire, micros] : read) {
        const auto seconds = decodedDate(dateList(wire));
        ASSERT_TRUE(seconds) << wire;
        EXPECT_NEAR(*seconds * 1e6, static_cast<double>(micros), 0.01) << wire;
        // Sent again, it reads back exactly the same.
        const auto again =
            PropertyList::decode(PropertyList::encode(Value(core::Date::fromSecondsSince2001(*seconds))));
        ASSERT_TRUE(again) << wire;
        EXPECT_EQ(again->get<core::Date>()->secondsSince2001(), *seconds) << wire;
    }

    for (const double wire : {-2147483648.5, 2147483648.0, 3e9, -1e300, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()}) {
        const auto decoded = PropertyList::decode(dateList(wire));
        ASSERT_FALSE(decoded) << wire;
        EXPECT_NE(decoded.error().localizedDescription.find("date out of range"), std::string::npos) << wire;
    }
    // A date of another size than eight bytes.
    EXPECT_FALSE(PropertyList::decode(dateList(1.0, 0x32)));
}

// Text reads back as the library writes it again: ASCII strings hold ASCII, UTF-16 strings whole characters.
TEST(PropertyList, TextThatWouldNotSurviveSendingAgainIsRefused) {
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"ASCII string with a byte above 127", {0x52, 'a', 0xA1}},
        {"ASCII string with UTF-8", {0x52, 0xC3, 0xA9}},
        {"UTF-16 with a lone high surrogate", {0x61, 0xD8, 0x3D}},
        {"UTF-16 with a lone low surrogate", {0x62, 0xDC, 0xAA, 0x00, 'a'}},
        {"UTF-16 high surrogate before a letter", {0x62, 0xD8, 0x3D, 0x00, 'a'}},
        {"UTF-16 NUL", {0x62, 0x00, 'a', 0x00, 0x00}},
    };
    for (const auto& [name, string] : refused) {
        const auto decoded = PropertyList::decode(binaryList({{0xA1, 0x01}, string}));
        ASSERT_FALSE(decoded) << name;
        EXPECT_NE(decoded.error().localizedDescription.find("string"), std::string::npos) << name;
    }
    // A surrogate pair is one character.
    const auto flexed = PropertyList::decode(binaryList({{0xA1, 0x01}, {0x63, 0xD8, 0x3D, 0xDC, 0xAA, 0x00, '!'}}));
    ASSERT_TRUE(flexed) << flexed.error().localizedDescription;
    EXPECT_EQ(*(*flexed->get<Array>())[0].get<std::string>(), "\xF0\x9F\x92\xAA!");
    EXPECT_EQ(PropertyList::decode(PropertyList::encode(*flexed))->taggedJson(), flexed->taggedJson());

    // Two objects sharing bytes: a string whose text is the other object.
    EXPECT_TRUE(PropertyList::decode(binaryList({{0xA2, 0x01, 0x02}, {0x51, 0x09}, {0x09}})));
    Bytes shared = binaryList({{0xA2, 0x01, 0x02}, {0x51, 0x09}, {0x09}});
    // Point the third object into the second one's text.
    shared[shared.size() - 32 - 1] = static_cast<std::uint8_t>(shared[shared.size() - 32 - 3] + 1);
    const auto sharing = PropertyList::decode(shared);
    ASSERT_FALSE(sharing);
    EXPECT_NE(sharing.error().localizedDescription.find("overlap"), std::string::npos);
}

// Every frame kept by the fuzz target (what it found included) is refused or decodes to a frame that encodes to
// bytes decoding to the same frame.
TEST(Frame, EveryFrameOfTheFuzzCorpusSurvivesSendingAgain) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(WATCH_FRAME_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++files;
        const auto frame = Frame::decode(bytes);
        if (!frame) continue;
        const auto encoded = frame->encode();
        const auto again = Frame::decode(std::span(encoded).subspan(4));
        ASSERT_TRUE(again) << entry.path();
        EXPECT_EQ(Value(again->body).taggedJson(), Value(frame->body).taggedJson()) << entry.path();
    }
    EXPECT_GT(files, 10u);
    // The first finding: an ASCII string holding bytes above 127, which went back as one character.
    std::ifstream in(std::filesystem::path(WATCH_FRAME_CORPUS) / "round-trip-mismatch.bin", std::ios::binary);
    const Bytes finding((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto decoded = Frame::decode(finding);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().localizedDescription.find("ASCII"), std::string::npos);
}

Bytes payloadOf(const Value& root) { return PropertyList::encode(root); }

TEST(Frame, EachTypeComesBackAndOnlyWellFormedFramesDecode) {
    const std::vector<Frame> frames = {
        {Frame::Type::activate, {}},
        {Frame::Type::activated, {}},
        {Frame::Type::message, {{"2", Value(Array{Value(1), Value(0), Value(std::int64_t{1709647629})})}}},
        {Frame::Type::applicationContext,
         {{"pushUps", Value(12)}, {"date", Value(core::Date::fromSecondsSince2001(731340429))}}},
    };
    for (const auto& frame : frames) {
        const auto bytes = frame.encode();
        watch::FrameReader reader;
        reader.append(bytes);
        const auto payload = reader.next();
        ASSERT_TRUE(payload) << watch::typeName(frame.type);
        const auto decoded = Frame::decode(*payload);
        ASSERT_TRUE(decoded) << watch::typeName(frame.type);
        EXPECT_EQ(*decoded, frame) << watch::typeName(frame.type);
    }

    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"not a property list", Bytes{1, 2, 3}},
        {"an array", payloadOf(Value(Array{Value("message")}))},
        {"no type", payloadOf(Value(Dictionary{{"body", Value(Dictionary{})}}))},
        {"type not text", payloadOf(Value(Dictionary{{"type", Value(3)}}))},
        {"unknown type", payloadOf(Value(Dictionary{{"type", Value("reboot")}}))},
        {"message without body", payloadOf(Value(Dictionary{{"type", Value("message")}}))},
        {"body not a dictionary", payloadOf(Value(Dictionary{{"type", Value("message")}, {"body", Value("4")}}))},
    };
    for (const auto& [name, bytes] : refused) {
        const auto decoded = Frame::decode(bytes);
        ASSERT_FALSE(decoded) << name;
        EXPECT_NE(decoded.error().localizedDescription.find("Malformed"), std::string::npos) << name;
    }
}

TEST(FrameReader, CutsAStreamIntoFramesWhateverTheChunksAndStopsAtAnOversizedLength) {
    const Frame first{Frame::Type::message, {{"0", Value("")}}};
    const Frame second{Frame::Type::message, {{"5", Value("")}}};
    Bytes stream = first.encode();
    const auto tail = second.encode();
    stream.insert(stream.end(), tail.begin(), tail.end());

    watch::FrameReader reader;
    std::vector<Frame> frames;
    for (const auto byte : stream) {
        reader.append(std::span(&byte, 1));
        while (auto payload = reader.next()) frames.push_back(*Frame::decode(*payload));
    }
    EXPECT_EQ(frames, (std::vector<Frame>{first, second}));
    EXPECT_FALSE(reader.failed());

    // A length above the limit: nothing more comes out, even a good frame after it.
    watch::FrameReader broken;
    const Bytes huge = {0x00, 0x10, 0x00, 0x01};
    broken.append(huge);
    broken.append(first.encode());
    EXPECT_FALSE(broken.next());
    EXPECT_TRUE(broken.failed());
}

TEST(FrameReader, HoldsABoundedAmountWhenTheStreamNeverPausesOnAFrameBoundary) {
    // 16 MB of frames read in chunks that always end inside a frame: every frame comes out, and the reader holds
    // no more than a few frames' worth at any time.
    const Frame frame{Frame::Type::message, {{"0", Value(std::string(1000, 'x'))}}};
    const Bytes one = frame.encode();
    Bytes chunk;
    while (chunk.size() < 64 * 1024) chunk.insert(chunk.end(), one.begin(), one.end());
    chunk.resize(chunk.size() - one.size() / 2);  // ends half-way through a frame; the rest comes next time

    watch::FrameReader reader;
    std::size_t frames = 0;
    std::size_t mostHeld = 0;
    Bytes carry;
    for (int i = 0; i < 250; ++i) {
        reader.append(carry);
        reader.append(chunk);
        carry.assign(one.begin() + static_cast<std::ptrdiff_t>(one.size() - one.size() / 2), one.end());
        while (reader.next()) ++frames;
        mostHeld = std::max(mostHeld, reader.heldBytes());
    }
    EXPECT_FALSE(reader.failed());
    EXPECT_GT(frames, 250u * 60);
    EXPECT_LE(mostHeld, watch::FrameReader::kMaxUnread);

    // A peer that sends more than a few frames' worth between reads loses the link.
    watch::FrameReader flooded;
    for (std::size_t sent = 0; sent <= watch::FrameReader::kMaxUnread; sent += one.size()) flooded.append(one);
    EXPECT_TRUE(flooded.failed());
    EXPECT_FALSE(flooded.next());
}

}  // namespace
