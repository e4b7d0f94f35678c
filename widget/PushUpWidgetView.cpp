/*
 * Draws the small push-up widget. makeContent turns an entry into parallel labels and values, the
 * index of today's bar and today's count. layout places every part inside the bounds in points.
 * render paints the gradient and then the parts at the rectangles layout gives. renderImage scales
 * a painter so the same point layout fills an image of any pixel density. The person picture is
 * made once and shared by layout, which needs to know whether it exists, and by render.
 */
#include "PushUpWidgetView.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

// The plug-in's compiled-in resources live in a static library: they are registered before first use.
static void initTallyboardResources() { Q_INIT_RESOURCE(tallyboard); }

namespace tallyboard {
namespace {

constexpr double kStackSpacing = 8.0;  // between the chart and the count
constexpr double kTodayOverlap = 8.0;  // the count and "Today" overlap by this much
constexpr double kLabelSpacing = 4.0;  // between a bar's space and its label
constexpr double kCountFontSize = 30.0;
constexpr double kTodayFontSize = 16.0;
constexpr double kCaptionFontSize = 12.0;

QFont captionFont(bool bold) {
    QFont font;
    font.setPixelSize(static_cast<int>(kCaptionFontSize));
    font.setWeight(bold ? QFont::Bold : QFont::Light);
    return font;
}

QFont countFont(double size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size is floored to whole pixels and kept at least 1, since a pixel size must be
    // positive.
    font.setPixelSize(std::max(1, static_cast<int>(std::floor(size))));
    font.setBold(true);
    return font;
}

QFont todayFont() {
    QFont font;
    font.setPixelSize(static_cast<int>(kTodayFontSize));
    font.setWeight(QFont::DemiBold);
    return font;
}

// The count's font size: 30, shrunk (down to a tenth) until the digits fit the width.
double countFontSize(const QString& text, double width) {
    double size = kCountFontSize;
    // Each step rebuilds the font and measures the text, shrinking one point at a time. The loop
    // stops at 3 (a tenth of 30) even if the text is still too wide.
    while (size > kCountFontSize / 10.0 && QFontMetricsF(countFont(size)).horizontalAdvance(text) > width) {
        size -= 1.0;
    }
    return std::max(size, kCountFontSize / 10.0);
}

}  // namespace

PushUpWidgetContent makeContent(const SimpleEntry& entry, core::Date now, RGBAColor themeColor,
                                const core::Calendar& calendar) {
    PushUpWidgetContent content;
    const ChartData chart = entry.weekChartData(calendar);
    // Labels and values are pushed pairwise, so both vectors have the same length in chart order;
    // render relies on this when it indexes labels by the layout's label count.
    for (const auto& [label, value] : chart.points()) {
        content.labels.push_back(label);
        content.values.push_back(value);
    }
    content.highlightedIndex = highlightedIndex(now, calendar);
    content.todayCount = entry.todayCount(now, calendar);
    content.themeColor = themeColor;
    return content;
}

QColor PushUpWidgetEntryView::topColor(RGBAColor theme) { return QColor(theme.red, theme.green, theme.blue); }

QColor PushUpWidgetEntryView::bottomColor(RGBAColor theme) {
    // Each component lowered by 0.8 (204 of 255) and clamped at 0.
    const auto lowered = [](std::uint8_t component) { return std::max(0, int(component) - 204); };
    return QColor(lowered(theme.red), lowered(theme.green), lowered(theme.blue));
}

const QImage& PushUpWidgetEntryView::personPicture() {
    // The lambda runs only once per process. A failure returns a null image, and that null image
    // is cached too, so later calls do not try again.
    static const QImage picture = [] {
        initTallyboardResources();
        QSvgRenderer renderer(QStringLiteral(":/tallyboard/pushupPerson.svg"));
        if (!renderer.isValid()) return QImage();
        const QSizeF natural = renderer.defaultSize();
        if (natural.width() <= 0 || natural.height() <= 0) return QImage();
        // Redrawn at 45 points wide (three pixels a point, for sharp scaled screens); the height follows,
        // rounded up to a whole point.
        const double height = std::ceil(pictureSide / natural.width() * natural.height());
        // For example, a 30×40 drawing gives a height of 45/30×40 = 60, so the image is 135×180
        // pixels.
        QImage image(QSize(int(pictureSide * 3), int(height * 3)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), image.size()));
        return image;
    }();
    return picture;
}

PushUpWidgetEntryView::Layout PushUpWidgetEntryView::layout(const PushUpWidgetContent& content, const QRectF& bounds) {
    Layout layout;
    const QRectF inner = bounds.adjusted(padding, padding, -padding, -padding);
    const bool hasPicture = !personPicture().isNull();

    const QString countText = QString::number(content.todayCount);
    // When there is a picture, the count loses the picture's side and the gap before it.
    const double countWidthAvailable = inner.width() - (hasPicture ? pictureSide + kStackSpacing : 0.0);
    const QFontMetricsF countMetrics(countFont(countFontSize(countText, countWidthAvailable)));
    const QFontMetricsF todayMetrics(todayFont());
    const double rowHeight = std::max(countMetrics.height(), hasPicture ? pictureSide : 0.0);
    // "Today" is pulled up into the row by kTodayOverlap. The stack is centred vertically, but its
    // top is clamped to the inner top, so a stack that is too tall spills downward.
    const double total = chartHeight + kStackSpacing + rowHeight + todayMetrics.height() - kTodayOverlap;
    const double top = inner.top() + std::max(0.0, (inner.height() - total) / 2.0);
    layout.content = QRectF(inner.left(), top, inner.width(), total);

    // The chart: one column per bar, the columns W / (3n) apart; each bar is W / (1.5n) wide.
    layout.chart = QRectF(inner.left(), top, inner.width(), chartHeight);
    const std::size_t n = content.values.size();
    if (n > 0) {
        const double width = layout.chart.width();
        // For example, with W = 100 and n = 7: spacing ≈ 4.76, column ≈ 10.20 (7 columns and 6
        // gaps add up to 100), and bar ≈ 9.52.
        const double spacing = width / (3.0 * double(n));
        const double column = (width - spacing * double(n - 1)) / double(n);
        const double barWidth = width / (double(n) * 1.5);
        const double labelHeight = QFontMetricsF(captionFont(true)).height();
        const double cellHeight = std::max(0.0, chartHeight - labelHeight - kLabelSpacing);
        const double largest = *std::max_element(content.values.begin(), content.values.end());
        // When every value is zero, dividing by 1 avoids division by zero, and each bar becomes a
        // dot.
        const double divisor = largest > 0 ? largest : 1.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double left = layout.chart.left() + double(i) * (column + spacing);
            const QRectF cell(left, layout.chart.top(), column, cellHeight);
            layout.cells.push_back(cell);
            // Clamping sends negative values to the dot case and caps values at the cell's full
            // height.
            const double value = std::clamp(content.values[i] / divisor, 0.0, 1.0);
            if (value <= 0.0) {
                layout.bars.emplace_back(cell.center().x() - dotSize / 2, cell.bottom() - dotSize, dotSize, dotSize);
            } else {
                const double height = cellHeight * value;
                layout.bars.emplace_back(cell.center().x() - barWidth / 2, cell.bottom() - height, barWidth, height);
            }
            // Each label box is widened by half a gap on either side, so neighbouring boxes meet
            // edge to edge.
            layout.labels.emplace_back(left - spacing / 2, cell.bottom() + kLabelSpacing, column + spacing,
                                       labelHeight);
        }
    }

    const double rowTop = layout.chart.bottom() + kStackSpacing;
    // The count box is only as wide as the digits, so the picture sits right after them.
    const double countWidth = std::min(countMetrics.horizontalAdvance(countText), countWidthAvailable);
    layout.count =
        QRectF(inner.left(), rowTop + (rowHeight - countMetrics.height()) / 2, countWidth, countMetrics.height());
    if (hasPicture) {
        layout.picture = QRectF(layout.count.right() + kStackSpacing, rowTop + (rowHeight - pictureSide) / 2,
                                pictureSide, pictureSide);
    }
    layout.today = QRectF(inner.left(), rowTop + rowHeight - kTodayOverlap, inner.width(), todayMetrics.height());
    return layout;
}

void PushUpWidgetEntryView::render(QPainter& painter, const QRectF& bounds, const PushUpWidgetContent& content) {
    // Saving and restoring leaves the caller's pen, brush, font and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // The gradient fills the whole widget; only the content is inset.
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
    gradient.setColorAt(0.0, topColor(content.themeColor));
    gradient.setColorAt(1.0, bottomColor(content.themeColor));
    painter.fillRect(bounds, gradient);

    const Layout parts = layout(content, bounds);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (const QRectF& bar : parts.bars) {
        const double radius = bar.width() / 2;
        // A horizontal radius of half the width rounds the bar's ends. The vertical radius is
        // capped at half the height, so short bars stay within their box, and the 7×7 dots become
        // circles.
        painter.drawRoundedRect(bar, radius, std::min(radius, bar.height() / 2));
    }
    painter.setPen(Qt::white);
    for (std::size_t i = 0; i < parts.labels.size(); ++i) {
        // A highlightedIndex of -1 leaves every label light.
        painter.setFont(captionFont(int(i) == content.highlightedIndex));
        painter.drawText(parts.labels[i], Qt::AlignCenter, QString::fromStdString(content.labels[i]));
    }

    const QString countText = QString::number(content.todayCount);
    // The size is worked out again from the count box. The half-point of slack stops a box exactly
    // as wide as the measured text from failing the width test and shrinking one step further.
    painter.setFont(countFont(countFontSize(countText, parts.count.width() + 0.5)));
    painter.drawText(parts.count, Qt::AlignLeft | Qt::AlignVCenter, countText);
    // The picture rectangle is left null when layout found no picture.
    if (!parts.picture.isNull()) painter.drawImage(parts.picture, personPicture());

    painter.setFont(todayFont());
    painter.setPen(QColor::fromRgbF(0.95f, 0.95f, 0.97f, 1.0f));
    painter.drawText(parts.today, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Today"));
    painter.restore();
}

QImage PushUpWidgetEntryView::renderImage(const PushUpWidgetContent& content, QSize size, double scale) {
    // The pixel size is rounded. Scaling the painter lets render keep working in points.
    QImage image(QSize(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    render(painter, QRectF(QPointF(0, 0), QSizeF(size)), content);
    return image;
}

}  // namespace tallyboard
