#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace ui {

// A spring's settings: damping ratio (1 = no overshoot) and initial velocity (in units of the whole change
// per second).
struct Spring {
    double damping = 1.0;
    double initialVelocity = 0.0;
};

// What an animation was asked to do; tests read these.
struct AnimationRecord {
    QPointer<QObject> target;
    QString key;
    QVariant from;
    QVariant to;
    double duration = 0;
    double delay = 0;
    int repeatCount = 1;  // 0: forever
    std::optional<Spring> spring;
};

// Animations of values over time, stepped at 60 Hz by a dispatch timer, so that the clock in force drives
// them: on the manual clock of the tests, advancing the clock runs them to any point, deterministically.
struct AnimationOptions {
    double delay = 0;
    QEasingCurve curve{QEasingCurve::InOutQuad};
    int repeatCount = 1;  // 0: forever
    std::optional<Spring> spring;
};

class Animator {
public:
    using Options = AnimationOptions;

    // Animates from `from` to `to` over `duration` seconds after `options.delay`: `apply` gets each step's
    // value (numbers, colours, points, rects, sizes and lists of numbers interpolate) and `to` at the end, then
    // `completion(true)`. An animation of the same target and key that is running is replaced (its
    // completion gets false). A zero duration applies `to` at once. Animations of a destroyed target stop
    // without completion.
    static void animate(QObject* target, const QString& key, const QVariant& from, const QVariant& to, double duration,
                        std::function<void(const QVariant&)> apply, Options options = {},
                        std::function<void(bool finished)> completion = {});
    // Stops an animation where it is; its completion gets false.
    static void remove(QObject* target, const QString& key);
    static bool isAnimating(const QObject* target, const QString& key);
    static int runningCount();
    // The running animations that end by themselves (those that repeat forever left out).
    static int endingCount();

    static const std::vector<AnimationRecord>& recorded();
    static void clearRecorded();
};

// A cross-fade over `view`: a picture of it as it is now lies on top (named `name`, letting clicks through) and
// fades out at an even pace over `duration` seconds (key "fade"), showing whatever the view shows next; then it
// goes.
void addFadeTransition(QWidget* view, double duration, const QString& name);

// A widget's opacity (through an opacity effect); 1 when none is set.
double alpha(const QWidget* widget);
void setAlpha(QWidget* widget, double alpha);

}  // namespace ui
