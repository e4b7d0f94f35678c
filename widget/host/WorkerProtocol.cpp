/*
 * Converts requests and answers to and from single JSON lines: the host encodes a request and
 * decodes the answer, and the worker decodes the request and encodes the answer. Malformed JSON or
 * a missing field becomes an error in the widgethost.protocol domain with code 1, while
 * out-of-range request numbers are clamped rather than refused. Pictures travel as base64 PNG
 * inside the JSON.
 */
#include "WorkerProtocol.h"

#include <QBuffer>
#include <nlohmann/json.hpp>

namespace widgethost {
namespace {

core::Error protocolError(const std::string& what) { return core::Error::make("widgethost.protocol", 1, what); }

// Values outside the three listed fall through the switch and are named timeline too.
const char* requestName(Request request) {
    switch (request) {
        case Request::placeholder:
            return "placeholder";
        case Request::snapshot:
            return "snapshot";
        case Request::timeline:
            break;
    }
    return "timeline";
}

// Likewise, any kind other than after or never is sent as atEnd.
const char* policyName(widgets::ReloadPolicy::Kind kind) {
    switch (kind) {
        case widgets::ReloadPolicy::Kind::after:
            return "after";
        case widgets::ReloadPolicy::Kind::never:
            return "never";
        case widgets::ReloadPolicy::Kind::atEnd:
            break;
    }
    return "atEnd";
}

}  // namespace

QByteArray encodeRequest(Request request, double width, double height, double scale) {
    const nlohmann::json json = {
        {"request", requestName(request)}, {"width", width}, {"height", height}, {"scale", scale}};
    // dump() without an indent writes no line breaks, so the added newline is the only one and
    // ends the line the reader waits for.
    return QByteArray::fromStdString(json.dump() + "\n");
}

core::Result<ParsedRequest> decodeRequest(const QByteArray& line) {
    // Parsing with exceptions off marks bad input as discarded instead of throwing.
    const auto json = nlohmann::json::parse(line.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return protocolError("the request is not a JSON object");
    ParsedRequest parsed;
    const auto name = json.value("request", std::string());
    if (name == "placeholder") {
        parsed.request = Request::placeholder;
    } else if (name == "snapshot") {
        parsed.request = Request::snapshot;
    } else if (name == "timeline") {
        parsed.request = Request::timeline;
    } else {
        return protocolError("unknown request");
    }
    // A missing or non-numeric key gives the fallback; a number is clamped, e.g. width 5000
    // becomes 2048 and scale 0.1 becomes 0.5.
    const auto number = [&](const char* key, double fallback, double low, double high) {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_number()) return fallback;
        return std::clamp(found->get<double>(), low, high);
    };
    parsed.width = number("width", 170, 16, 2048);
    parsed.height = number("height", 170, 16, 2048);
    parsed.scale = number("scale", 1, 0.5, 4);
    return parsed;
}

QByteArray encodeAnswer(const core::Result<Answer>& answer) {
    nlohmann::json json;
    if (!answer) {
        json = {{"ok", false}, {"error", answer.error().localizedDescription}};
    } else {
        json["ok"] = true;
        json["entries"] = nlohmann::json::array();
        for (const auto& entry : answer.value().entries) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // Each image is written as PNG into memory and then base64-encoded, which keeps it
            // within one JSON string.
            entry.image.save(&buffer, "PNG");
            json["entries"].push_back({{"date", entry.date.secondsSince1970()},
                                       {"link", entry.link},
                                       {"summary", entry.summary},
                                       {"png", png.toBase64().toStdString()}});
        }
        json["policy"] = {{"kind", policyName(answer.value().policy.kind)},
                          {"date", answer.value().policy.date.secondsSince1970()}};
    }
    // The replace handler swaps invalid UTF-8 in summaries, links or errors for U+FFFD where dump
    // would otherwise throw.
    return QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

core::Result<Answer> decodeAnswer(const QByteArray& line) {
    // The length is checked before parsing, so an oversized line is refused without building its
    // JSON tree.
    if (line.size() > maximumAnswerBytes) return protocolError("the widget's answer is too long");
    const auto json = nlohmann::json::parse(line.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("ok") || !json["ok"].is_boolean()) {
        return protocolError("the widget's answer cannot be read");
    }
    if (!json["ok"].get<bool>()) {
        const auto error = json.find("error");
        // An error without a readable text still yields an error, with the text "failed".
        return protocolError(error != json.end() && error->is_string() ? error->get<std::string>() : "failed");
    }
    Answer answer;
    const auto entries = json.find("entries");
    // An answer shows an entry: one without any would leave the host nothing to show and no date to reload at.
    if (entries == json.end() || !entries->is_array() || entries->empty()) {
        return protocolError("the widget's answer has no entries");
    }
    for (const auto& item : *entries) {
        // One malformed entry refuses the whole answer; link and summary may be missing and
        // default to empty.
        if (!item.is_object() || !item.contains("date") || !item["date"].is_number() || !item.contains("png") ||
            !item["png"].is_string()) {
            return protocolError("an entry of the widget's answer cannot be read");
        }
        RenderedEntry entry;
        entry.date = core::Date::fromSecondsSince1970(item["date"].get<double>());
        entry.link = item.value("link", std::string());
        entry.summary = item.value("summary", std::string());
        const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(item["png"].get<std::string>()));
        // Bytes that do not load as a PNG refuse the whole answer here.
        if (!entry.image.loadFromData(png, "PNG")) return protocolError("an entry's picture cannot be read");
        answer.entries.push_back(std::move(entry));
    }
    const auto policy = json.find("policy");
    // A missing policy, or kind atEnd or any unknown kind, leaves the Answer's default policy;
    // after with no date reads 0 seconds since 1970.
    if (policy != json.end() && policy->is_object()) {
        const auto kind = policy->value("kind", std::string("atEnd"));
        const auto date = core::Date::fromSecondsSince1970(policy->value("date", 0.0));
        if (kind == "after") {
            answer.policy = widgets::ReloadPolicy::after(date);
        } else if (kind == "never") {
            answer.policy = widgets::ReloadPolicy::never();
        }
    }
    return answer;
}

}  // namespace widgethost
