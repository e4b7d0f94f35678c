#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "core/Date.h"
#include "core/Result.h"
#include "widgets/WidgetPlugin.h"

namespace widgethost {

// The host and its worker process talk in lines of JSON. The host asks {"request": "placeholder" | "snapshot" |
// "timeline", "width": W, "height": H, "scale": S}; the worker answers {"ok": true, "entries": [{"date": D,
// "link": L, "summary": T, "png": BASE64}], "policy": {"kind": "atEnd" | "after" | "never", "date": D}} or
// {"ok": false, "error": TEXT}. Dates are seconds since 1970. An answer that is ok holds at least one entry:
// `decodeAnswer` refuses one without.
enum class Request { placeholder, snapshot, timeline };

struct RenderedEntry {
    core::Date date;
    std::string link;
    std::string summary;
    QImage image;
};

struct Answer {
    std::vector<RenderedEntry> entries;
    widgets::ReloadPolicy policy;
};

inline constexpr int maximumAnswerBytes = 16 * 1024 * 1024;

QByteArray encodeRequest(Request request, double width, double height, double scale);
struct ParsedRequest {
    Request request = Request::timeline;
    double width = 170;
    double height = 170;
    double scale = 1;
};
core::Result<ParsedRequest> decodeRequest(const QByteArray& line);

QByteArray encodeAnswer(const core::Result<Answer>& answer);
core::Result<Answer> decodeAnswer(const QByteArray& line);

}  // namespace widgethost
