/*
 * Opens a picture file, and reads its size from the header before decoding anything. It rejects
 * unreadable files with code 1 and pictures over the pixel limit with code 2, both under the
 * "settings.picture" domain. It then decodes within a matching allocation limit.
 */
#include "settings/screens/PictureFile.h"

#include <QImageReader>

namespace settings {
namespace {

core::Error pictureError(long long code, const char* text) { return core::Error::make("settings.picture", code, text); }

}  // namespace

core::Result<QImage> loadPictureFile(const QString& path) {
    QImageReader reader(path);
    // The auto transform applies the file's stored orientation. A rotation does not change the
    // pixel count checked below.
    reader.setAutoTransform(true);
    // Refuse oversized pictures from their header, before a pixel is decoded.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid()) return pictureError(1, "This file is not a picture Plimset can read.");
    // The product is taken in `long long`, so large sides do not overflow `int` before the
    // comparison.
    if (static_cast<long long>(size.width()) * size.height() > maximumPicturePixels)
        return pictureError(2, "This picture is too large. Please choose a smaller one.");
    // The limit is in megabytes, at four bytes per pixel: 50,000,000 × 4 / 1,048,576 ≈ 190.7,
    // truncated to 190, plus 1 = 191.
    reader.setAllocationLimit(static_cast<int>(maximumPicturePixels * 4 / (1024 * 1024)) + 1);
    QImage image = reader.read();
    if (image.isNull()) return pictureError(1, "This file is not a picture Plimset can read.");
    return image;
}

}  // namespace settings
