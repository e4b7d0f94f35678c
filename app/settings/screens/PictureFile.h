#pragma once

#include <QImage>
#include <QString>

#include "core/Result.h"

namespace settings {

// The largest picture the counter takes, in pixels (width times height): a 50-megapixel photo fits.
inline constexpr long long maximumPicturePixels = 50'000'000;

// Reads a picture file for the counter. A file that is not a picture, cannot be decoded, or holds more than
// `maximumPicturePixels` pixels is an error (its size is checked before anything is decoded).
core::Result<QImage> loadPictureFile(const QString& path);

}  // namespace settings
