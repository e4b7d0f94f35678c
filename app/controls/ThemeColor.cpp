#include "ThemeColor.h"

#include "model/Preferences.h"

namespace shell {

QColor themeColor() {
    const RGBAColor c = Preferences::shared().themeColor();
    return QColor(c.red, c.green, c.blue, c.alpha);
}

}  // namespace shell
