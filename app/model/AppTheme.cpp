/*
 * Reads and writes the theme picture as the row's kImage attribute.
 */
#include "AppTheme.h"

std::optional<store::Blob> AppTheme::image() const { return value(kImage).binary(); }
void AppTheme::setImage(std::optional<store::Blob> image) { setValue(kImage, std::move(image)); }
