/*
 * Keeps one process-wide colour source. themeColor calls it when it is set and otherwise returns
 * the default blue (0, 92, 219).
 */
#include "ThemeColor.h"

namespace shell {
namespace {
std::function<QColor()>& source() {
    static std::function<QColor()> s;
    return s;
}
}  // namespace

QColor themeColor() {
    if (source()) return source()();
    return QColor(0, 92, 219);
}

void setThemeColorSource(std::function<QColor()> s) { source() = std::move(s); }

}  // namespace shell
