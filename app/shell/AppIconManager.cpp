#include "AppIconManager.h"

#include "ui/Application.h"
#include "ui/Resources.h"

std::optional<QString> AppIconManager::alternateIconName(ColorTheme theme) {
    if (theme == ColorTheme::blue) return std::nullopt;
    return QStringLiteral("AppIcon-") +
           QString::fromLatin1(theme.rawValue().data(), static_cast<qsizetype>(theme.rawValue().size()));
}

void AppIconManager::setIcon(ColorTheme theme) {
    ui::Application* app = ui::Application::shared();
    if (!app || !app->supportsAlternateIcons()) return;
    app->setAlternateIconName(alternateIconName(theme));
}

std::optional<QImage> AppIconManager::iconImage(ColorTheme theme, QSize size) {
    return ui::image(alternateIconName(theme).value_or(QStringLiteral("AppIcon")), size);
}
