/*
 * Keeps one process-wide list of haptic event names. The feedback generators append to it in call
 * order, and tests read or clear it. Only the main thread may touch it.
 */
#include "Haptics.h"

#include <cassert>

#include "dispatch/Queue.h"

namespace ui {
namespace {
// The assert makes every read, clear and append main-thread only. The static list is built on
// first use.
QStringList& events() {
    assert(dispatch::isMainThread());
    static QStringList list;
    return list;
}
}  // namespace

const QStringList& Haptics::recorded() { return events(); }
void Haptics::clearRecorded() { events().clear(); }
void Haptics::record(const QString& event) { events().append(event); }

void ImpactFeedbackGenerator::impactOccurred() const {
    // Indexed by the enum's value, so these names must stay in the order of Style.
    static const char* names[] = {"heavy", "medium", "light", "soft", "rigid"};
    Haptics::record(QStringLiteral("impact:") + QLatin1String(names[static_cast<int>(style_)]));
}

void NotificationFeedbackGenerator::notificationOccurred(Type type) const {
    static const char* names[] = {"success", "warning", "error"};
    Haptics::record(QStringLiteral("notification:") + QLatin1String(names[static_cast<int>(type)]));
}

}  // namespace ui
