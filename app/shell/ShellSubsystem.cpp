#include "ShellSubsystem.h"

#include "DonoViewController.h"
#include "EmptyTabViewController.h"
#include "Registry.h"
#include "ui/AlertController.h"

namespace shell {

void registerSubsystem(Registry& registry) {
    for (const Tab tab : allTabs) {
        if (const QString name = tabStoryboardName(tab); !name.isEmpty()) registry.registerStoryboard(name, {});
    }
    registry.registerScreen<EmptyTabViewController>(QStringLiteral("EmptyTabViewController"), {});
    registry.registerScreen<ui::AlertController>(QStringLiteral("AlertController"), {});
    registry.registerScreen<DonoViewController>(QStringLiteral("DonoViewController"),
                                                [] { return std::make_unique<DonoViewController>(); });
}

}  // namespace shell
