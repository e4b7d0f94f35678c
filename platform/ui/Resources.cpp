/*
 * Finds fonts and images by name in subfolders of the bundle's resources folder and turns them
 * into Qt fonts and images; it also builds system fonts, tints images and renders widgets into
 * images. `findFile` is the shared lookup, matching names without regard to case. `font` caches
 * each name's family in a function-local map, misses included. `image` tries an SVG before a PNG,
 * and its scale overload hands SVG drawing to the size overload.
 */
#include "Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLayout>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>
#include <cstdlib>
#include <map>

#include "core/Bundle.h"

namespace ui {

std::filesystem::path resourcesFolder() { return core::Bundle::main().resourcesFolder(); }

namespace {

// Suffixes are tried in the order given, so an earlier suffix wins even when both files exist.
// Each suffix rescans the listing, and both sides are lowercased: "Logo" with ".svg" matches
// "logo.SVG". The result is the entry's full path.
std::optional<QString> findFile(const std::filesystem::path& folder, const QString& name,
                                std::initializer_list<const char*> suffixes) {
    const QDir dir(QString::fromStdString(folder.string()));
    if (!dir.exists()) return std::nullopt;
    for (const char* suffix : suffixes) {
        const QString wanted = (name + QLatin1String(suffix)).toLower();
        for (const QString& entry : dir.entryList(QDir::Files)) {
            if (entry.toLower() == wanted) return dir.filePath(entry);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QFont> font(const QString& name, double size) {
    // A failed lookup or load is stored as an empty family, so later calls for that name return
    // none without searching the folder again.
    static std::map<QString, QString> families;  // loaded font files by name; empty: missing
    auto it = families.find(name);
    if (it == families.end()) {
        QString family;
        if (auto path = findFile(resourcesFolder() / "fonts", name, {".ttf", ".otf"})) {
            const int id = QFontDatabase::addApplicationFont(*path);
            // `addApplicationFont` gives a negative id when the file can't be loaded, so the
            // family list is asked for only on success.
            const QStringList list = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            if (!list.isEmpty()) family = list.front();
        }
        it = families.emplace(name, family).first;
    }
    if (it->second.isEmpty()) return std::nullopt;
    QFont f(it->second);
    // The size becomes a pixel size of at least 1: 0.4 rounds to 0 and is raised to 1.
    f.setPixelSize(std::max(1, qRound(size)));
    return f;
}

QFont systemFont(double size, QFont::Weight weight) {
    QFont f(QStringLiteral("DejaVu Sans"));
    // The style hint lets Qt fall back to a sans-serif family when the named one isn't installed.
    f.setStyleHint(QFont::SansSerif);
    f.setWeight(weight);
    f.setPixelSize(std::max(1, qRound(size)));
    return f;
}

QFont boldSystemFont(double size) { return systemFont(size, QFont::Bold); }

QFont fontOrBoldSystem(const QString& name, double size) {
    if (auto f = font(name, size)) return *f;
    return boldSystemFont(size);
}

std::optional<QImage> image(const QString& name, double scale) {
    if (auto path = findFile(resourcesFolder() / "images", name, {".svg"})) {
        QSvgRenderer renderer(*path);
        if (!renderer.isValid()) return std::nullopt;
        // The default size times the scale: a 24×24 SVG at scale 2 gives 48×48. The size overload
        // then finds the file again and draws it, and gives none if the scaled size is empty, as
        // at scale 0.
        const QSize size = (QSizeF(renderer.defaultSize()) * scale).toSize();
        return image(name, size);
    }
    if (auto path = findFile(resourcesFolder() / "images", name, {".png"})) {
        QImage img(*path);
        if (img.isNull()) return std::nullopt;
        if (scale != 1.0)
            img = img.scaled((QSizeF(img.size()) * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return img;
    }
    return std::nullopt;
}

std::optional<QImage> image(const QString& name, QSize size) {
    // An empty size, such as a zero width, gives none before any file lookup.
    if (size.isEmpty()) return std::nullopt;
    if (auto path = findFile(resourcesFolder() / "images", name, {".svg"})) {
        QSvgRenderer renderer(*path);
        if (!renderer.isValid()) return std::nullopt;
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        // The new image's pixels start undefined, so it is cleared to transparent first; the
        // renderer then fills the whole image, stretching the SVG to `size`.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        return img;
    }
    if (auto path = findFile(resourcesFolder() / "images", name, {".png"})) {
        QImage img(*path);
        if (img.isNull()) return std::nullopt;
        return img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return std::nullopt;
}

std::optional<QImage> imageFromData(const QByteArray& data) {
    QImage img;
    if (data.isEmpty() || !img.loadFromData(data)) return std::nullopt;
    return img;
}

QImage tinted(const QImage& source, const QColor& colour) {
    if (source.isNull()) return source;
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    // SourceIn keeps each pixel's alpha and replaces its colour with `colour`, so transparent
    // pixels stay transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), colour);
    return img;
}

QImage renderImage(QWidget* widget) {
    if (!widget) return {};
    widget->ensurePolished();
    // A widget that was never created or is hidden may not be laid out yet; activating its layout
    // places its children before the grab.
    if (!widget->testAttribute(Qt::WA_WState_Created) || !widget->isVisible()) {
        if (auto* layout = widget->layout()) layout->activate();
    }
    return widget->grab().toImage();
}

}  // namespace ui
