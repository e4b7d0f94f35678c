// The wire form of the watch link: property lists keep each value's type, frames carry them, and whatever
// arrives malformed is refused with a reason before anything is built from it.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
