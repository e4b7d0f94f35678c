#pragma once

#include <QString>
#include <QStringList>

namespace ui {

// Haptic feedback. A desktop has no engine: every event is recorded (in order) so tests can read what the
// user would have felt. Entries: "impact:heavy", "impact:light", "impact:soft", "notification:success", ...
class Haptics {
public:
    static const QStringList& recorded();
    static void clearRecorded();
    static void record(const QString& event);
};

class ImpactFeedbackGenerator {
public:
    enum class Style { heavy, medium, light, soft, rigid };
    explicit ImpactFeedbackGenerator(Style style) : style_(style) {}
    void prepare() const {}
    void impactOccurred() const;
    Style style() const { return style_; }

private:
    Style style_;
};

class NotificationFeedbackGenerator {
public:
    enum class Type { success, warning, error };
    void prepare() const {}
    void notificationOccurred(Type type) const;
};

}  // namespace ui
