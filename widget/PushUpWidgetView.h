#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <string>
#include <vector>

#include "SimpleEntry.h"
#include "model/ColorTheme.h"

class QPainter;

namespace tallyboard {

// What the entry view shows, worked out from an entry: the bars, today's bold label, the count and the theme.
struct PushUpWidgetContent {
    std::vector<std::string> labels;
    std::vector<double> values;
    int highlightedIndex = -1;
    int todayCount = 0;
    RGBAColor themeColor;
};

PushUpWidgetContent makeContent(const SimpleEntry& entry, core::Date now, RGBAColor themeColor,
                                const core::Calendar& calendar = appCalendar());

// The small widget: over a gradient from the theme colour to the theme colour lowered by 0.8, the week's white
// bars with today's label bold, then today's count beside the person picture, above "Today". Draws in points.
class PushUpWidgetEntryView {
public:
    static constexpr const char* kind = "PushUpWidget";
    static constexpr const char* link = "widget://stats";
    static constexpr double padding = 16.0;
    static constexpr double chartHeight = 60.0;
    static constexpr double dotSize = 7.0;
    static constexpr double pictureSide = 45.0;

    // Where the parts go in `bounds` (tests read them).
    struct Layout {
        QRectF content;
        QRectF chart;
        std::vector<QRectF> cells;   // the space of each bar
        std::vector<QRectF> bars;    // each bar or dot as drawn
        std::vector<QRectF> labels;  // each label's box
        QRectF count;
        QRectF picture;
        QRectF today;
    };

    static Layout layout(const PushUpWidgetContent& content, const QRectF& bounds);
    static void render(QPainter& painter, const QRectF& bounds, const PushUpWidgetContent& content);
    static QImage renderImage(const PushUpWidgetContent& content, QSize size, double scale = 1.0);

    // The gradient's ends.
    static QColor topColor(RGBAColor theme);
    static QColor bottomColor(RGBAColor theme);
    // The person picture at 45 points wide, made once per process; null when it cannot be made.
    static const QImage& personPicture();
};

}  // namespace tallyboard
