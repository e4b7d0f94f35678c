#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>
#include <optional>

class QWidget;

namespace ui {

// The main bundle's resources folder.
std::filesystem::path resourcesFolder();

// A font file of resources/fonts named `name` (.ttf or .otf, case-insensitive) at `size` points; none when
// it is missing.
std::optional<QFont> font(const QString& name, double size);
// The bold system font at `size` points.
QFont boldSystemFont(double size);
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
// `name` when it exists, else the bold system font of the same size.
QFont fontOrBoldSystem(const QString& name, double size);

// An image of resources/images named `name` (.svg or .png); none when missing or unreadable. SVGs are drawn
// at their own size times `scale`, or at `size` when it is given.
std::optional<QImage> image(const QString& name, double scale = 1.0);
std::optional<QImage> image(const QString& name, QSize size);
// An image from PNG (or other encoded) data; none for data that is no image.
std::optional<QImage> imageFromData(const QByteArray& data);
// The image with every pixel's colour replaced by `colour`, keeping its alpha (template images).
QImage tinted(const QImage& image, const QColor& colour);

// A colour from 0-255 components.
inline QColor rgb(int r, int g, int b, double alpha = 1.0) {
    return QColor::fromRgbF(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0), static_cast<float>(b / 255.0),
                            static_cast<float>(alpha));
}

// A widget drawn into an image of its size (laid out first when it has never been shown).
QImage renderImage(QWidget* widget);

}  // namespace ui
