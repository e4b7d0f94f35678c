#include <gtest/gtest.h>

#include "instance/Delivery.h"

namespace {

using instance::Delivery;

TEST(DeliveryMessage, RoundTripsEveryKind) {
    for (const Delivery& delivery :
         {Delivery{Delivery::Kind::url, "plimset://start"},
          Delivery{Delivery::Kind::url, "https://plimset.org/a%20b?x=1#y"},
          Delivery{Delivery::Kind::activity, "org.plimset.openWorkoutActivity"},
          Delivery{Delivery::Kind::quickAction, "org.plimset.app.feedback"}, Delivery{Delivery::Kind::activate, ""},
          Delivery{Delivery::Kind::url, "plimset://start", "host-42-0-plimset_TIME1234"},
          Delivery{Delivery::Kind::activate, "", "2f0c6a3e-wayland-token"}}) {
        auto read = instance::decode(instance::encode(delivery));
        ASSERT_TRUE(read.ok()) << delivery.value << ": " << read.error().localizedDescription;
        EXPECT_EQ(*read, delivery);
    }
}

TEST(DeliveryMessage, RefusesMessagesOutOfShape) {
    const std::string longUrl = "plimset://" + std::string(2048, 'a');
    const std::string longType(129, 'a');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"not json", "plimset://start\n"},
        {"array", R"(["url", "plimset://start"])"},
        {"unknown kind", R"({"kind": "command", "value": "rm"})"},
        {"kind of another case", R"({"kind": "URL", "value": "plimset://start"})"},
        {"extra field", R"({"kind": "url", "value": "plimset://start", "then": 1})"},
        {"missing value", R"({"kind": "url"})"},
        {"value a number", R"({"kind": "url", "value": 3})"},
        {"two lines", "{\"kind\": \"url\", \"value\": \"plimset://start\"}\n{}"},
        {"url without scheme", R"({"kind": "url", "value": "start"})"},
        {"url with a blank", R"({"kind": "url", "value": "plimset://st art"})"},
        {"url with a control character", R"({"kind": "url", "value": "plimset://st\u0001art"})"},
        {"url not ascii", R"({"kind": "url", "value": "plimset://stärt"})"},
        {"url too long", R"({"kind": "url", "value": ")" + longUrl + "\"}"},
        {"type with a slash", R"({"kind": "activity", "value": "../x"})"},
        {"type empty", R"({"kind": "quickAction", "value": ""})"},
        {"type too long", R"({"kind": "activity", "value": ")" + longType + "\"}"},
        {"invalid utf-8", std::string("{\"kind\": \"url\", \"value\": \"\xff\"}")},
        {"too long", std::string(4097, ' ')},
        {"a plain start with a value", R"({"kind": "activate", "value": "plimset://start"})"},
        {"token a number", R"({"kind": "activate", "value": "", "activationToken": 5})"},
        {"token empty", R"({"kind": "activate", "value": "", "activationToken": ""})"},
        {"token with a blank", R"({"kind": "url", "value": "plimset://start", "activationToken": "a b"})"},
        {"token with a control character", R"({"kind": "activate", "value": "", "activationToken": "a"})"},
        {"token too long", R"({"kind": "activate", "value": "", "activationToken": ")" + std::string(257, 't') + "\"}"},
        {"token and another field", R"({"kind": "activate", "value": "", "activationToken": "t", "then": 1})"},
    };
    for (const auto& [name, message] : cases) {
        auto read = instance::decode(message);
        EXPECT_FALSE(read.ok()) << name;
    }
    EXPECT_EQ(instance::decode(R"({"kind": "command", "value": "x"})").error().localizedDescription,
              "unknown kind of delivery");
}

TEST(DeliveryMessage, AnswersCarryTheRefusal) {
    EXPECT_TRUE(instance::decodeAnswer(instance::encodeAnswer({})).ok());
    auto refused = instance::decodeAnswer(instance::encodeAnswer(instance::deliveryError(20, "not handled")));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().localizedDescription, "not handled");
    EXPECT_FALSE(instance::decodeAnswer("yes").ok());
}

}  // namespace
