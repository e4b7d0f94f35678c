/*
 * Runs main-thread animations. Each `animate` call logs an AnimationRecord, cancels any running
 * animation of the same target and key, and stores a Running entry under a new id in the
 * process-wide Driver. One repeating 60 Hz dispatch timer calls `step`, which maps each entry's
 * elapsed time to progress, shapes it by a curve or spring, interpolates `from` to `to` and hands
 * the result to `apply`. `finish` removes an entry, lands it on `to` when it ran out and runs its
 * completion. Opacity helpers and a snapshot fade build on this.
 */
#include "Animator.h"

#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>
#include <cassert>
#include <cmath>
#include <map>
#include <memory>

#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "dispatch/Timer.h"

namespace ui {
namespace {

// One animation in flight. `target` goes null when the object is destroyed, while `targetKey`
// keeps its address so `remove` and `isAnimating` can still match it; `destroyed` is the
// connection that drops the entry then.
struct Running {
    QPointer<QObject> target;
    const QObject* targetKey = nullptr;
    QString key;
    QVariant from;
    QVariant to;
    double start = 0;
    double duration = 0;
    Animator::Options options;
    std::function<void(const QVariant&)> apply;
    std::function<void(bool)> completion;
    QMetaObject::Connection destroyed;
};

struct Driver {
    std::map<int, std::shared_ptr<Running>> running;
    int next = 1;
    std::unique_ptr<dispatch::Timer> timer;
    // Every `animate` call, immediate ones included, kept until `clearRecorded`.
    std::vector<AnimationRecord> records;
};

Driver& driver() {
    assert(dispatch::isMainThread());
    static Driver* d = new Driver;  // lives as long as the process: its timer outlasts static destruction order
    return *d;
}

double now() { return dispatch::Clock::current().uptime(); }

double lerp(double a, double b, double t) { return a + (b - a) * t; }

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
            return true;
        default:
            return false;
    }
}

// Numbers blend linearly: from 0 to 10 at t 0.3 gives 3. Colours, points, sizes and rectangles
// blend per component, and equal-length lists item by item.
QVariant interpolate(const QVariant& from, const QVariant& to, double t) {
    if (isNumber(from) && isNumber(to)) return lerp(from.toDouble(), to.toDouble(), t);
    if (from.typeId() == QMetaType::QColor && to.typeId() == QMetaType::QColor) {
        const QColor a = from.value<QColor>(), b = to.value<QColor>();
        return QColor::fromRgbF(
            static_cast<float>(lerp(a.redF(), b.redF(), t)), static_cast<float>(lerp(a.greenF(), b.greenF(), t)),
            static_cast<float>(lerp(a.blueF(), b.blueF(), t)), static_cast<float>(lerp(a.alphaF(), b.alphaF(), t)));
    }
    if (from.typeId() == QMetaType::QPointF && to.typeId() == QMetaType::QPointF) {
        const QPointF a = from.toPointF(), b = to.toPointF();
        return QPointF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t));
    }
    if (from.typeId() == QMetaType::QSizeF && to.typeId() == QMetaType::QSizeF) {
        const QSizeF a = from.toSizeF(), b = to.toSizeF();
        return QSizeF(lerp(a.width(), b.width(), t), lerp(a.height(), b.height(), t));
    }
    if (from.typeId() == QMetaType::QRectF && to.typeId() == QMetaType::QRectF) {
        const QRectF a = from.toRectF(), b = to.toRectF();
        return QRectF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                      lerp(a.height(), b.height(), t));
    }
    if (from.canConvert<QVariantList>() && to.canConvert<QVariantList>() && from.typeId() != QMetaType::QString) {
        const QVariantList a = from.toList(), b = to.toList();
        if (a.size() == b.size()) {
            QVariantList out;
            for (qsizetype i = 0; i < a.size(); ++i) out.append(interpolate(a[i], b[i], t));
            return out;
        }
    }
    // Anything that cannot be blended holds `from` until progress reaches 1, then jumps to `to`.
    return t < 1.0 ? from : to;
}

// Progress 0...1 of the time, shaped by the curve or the spring (which may overshoot 1).
double shaped(const Animator::Options& o, double linear) {
    if (!o.spring) return o.curve.valueForProgress(linear);
    // `t` is progress 0...1, so the duration is the time unit. Since zeta times omega is 7, the
    // underdamped envelope at the end is e^-7, about 0.0009.
    const double zeta = std::clamp(o.spring->damping, 0.05, 1.0);
    // The spring settles (to about 0.1 %) at the end of the duration.
    const double omega = 7.0 / zeta;
    const double t = linear;
    if (zeta >= 1.0) {
        const double v0 = o.spring->initialVelocity;
        return 1.0 - (1.0 + (omega - v0) * t) * std::exp(-omega * t);
    }
    const double wd = omega * std::sqrt(1.0 - zeta * zeta);
    const double v0 = o.spring->initialVelocity;
    const double b = (zeta * omega - v0) / wd;
    return 1.0 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + b * std::sin(wd * t));
}

void finish(int id, bool finished);

void step() {
    auto& d = driver();
    const double t = now();
    std::vector<int> ids;
    // Ids are copied first because `finish`, completions and destroyed signals may erase or add
    // entries while the loop runs; each id is looked up again.
    for (const auto& [id, r] : d.running) ids.push_back(id);
    for (int id : ids) {
        auto it = d.running.find(id);
        if (it == d.running.end()) continue;
        std::shared_ptr<Running> r = it->second;
        // An entry whose target is gone is dropped without a completion.
        if (!r->target) {
            d.running.erase(it);
            continue;
        }
        const double elapsed = t - r->start;
        if (elapsed < 0) continue;
        const int repeats = r->options.repeatCount;
        // A repeat count of 0 runs forever; otherwise 3 repeats of 0.5 s end after 1.5 s.
        const double total = repeats == 0 ? INFINITY : r->duration * repeats;
        if (elapsed >= total) {
            finish(id, true);
            continue;
        }
        // Progress within the current cycle: with a 0.5 s duration, 1.2 s elapsed gives 0.2 / 0.5
        // = 0.4.
        const double within = std::fmod(elapsed, r->duration) / r->duration;
        r->apply(interpolate(r->from, r->to, shaped(r->options, within)));
    }
    // The timer is stopped once nothing runs; `ensureTimer` schedules a new one.
    if (d.running.empty() && d.timer) d.timer->invalidate();
}

void ensureTimer() {
    auto& d = driver();
    if (d.timer && d.timer->isValid()) return;
    d.timer = dispatch::Timer::scheduled(1.0 / 60.0, true, dispatch::Queue::main(), step);
}

void finish(int id, bool finished) {
    auto& d = driver();
    auto it = d.running.find(id);
    if (it == d.running.end()) return;
    std::shared_ptr<Running> r = it->second;
    // Erased before the completion runs, so a completion may start a new animation on the same
    // target and key.
    d.running.erase(it);
    QObject::disconnect(r->destroyed);
    // A finished animation lands exactly on `to`, since the last tick may have stopped short of
    // it.
    if (finished && r->target) r->apply(r->to);
    if (r->completion) r->completion(finished);
}

}  // namespace

void Animator::animate(QObject* target, const QString& key, const QVariant& from, const QVariant& to, double duration,
                       std::function<void(const QVariant&)> apply, Options options,
                       std::function<void(bool)> completion) {
    assert(target && apply);
    auto& d = driver();
    d.records.push_back(
        AnimationRecord{target, key, from, to, duration, options.delay, options.repeatCount, options.spring});
    // Cancels any earlier animation of this target and key, calling its completion with false.
    remove(target, key);
    // With no duration and no delay, the value is applied and the completion called before
    // returning.
    if (duration <= 0 && options.delay <= 0) {
        apply(to);
        if (completion) completion(true);
        return;
    }
    auto r = std::make_shared<Running>();
    r->target = target;
    r->targetKey = target;
    r->key = key;
    r->from = from;
    r->to = to;
    r->start = now() + options.delay;
    // A tiny floor keeps the progress division away from zero when only a delay was given.
    r->duration = std::max(duration, 1e-6);
    r->options = std::move(options);
    r->apply = std::move(apply);
    r->completion = std::move(completion);
    const int id = d.next++;
    // If the target is destroyed, the entry is erased without its completion.
    r->destroyed = QObject::connect(target, &QObject::destroyed, [id] { driver().running.erase(id); });
    d.running.emplace(id, std::move(r));
    ensureTimer();
}

void Animator::remove(QObject* target, const QString& key) {
    for (const auto& [id, r] : driver().running) {
        if (r->targetKey == target && r->key == key) {
            // Returning at once matters, since `finish` erases the entry the loop is on. At most
            // one entry matches, because `animate` removes the old one first.
            finish(id, false);
            return;
        }
    }
}

bool Animator::isAnimating(const QObject* target, const QString& key) {
    for (const auto& [id, r] : driver().running) {
        if (r->targetKey == target && r->key == key) return true;
    }
    return false;
}

int Animator::runningCount() { return static_cast<int>(driver().running.size()); }

int Animator::endingCount() {
    int count = 0;
    for (const auto& [id, running] : driver().running) {
        // Animations with a repeat count of 0 run forever, so they are not counted.
        if (running->options.repeatCount != 0) ++count;
    }
    return count;
}

const std::vector<AnimationRecord>& Animator::recorded() { return driver().records; }
void Animator::clearRecorded() { driver().records.clear(); }

void addFadeTransition(QWidget* view, double duration, const QString& name) {
    if (view == nullptr) return;
    // A snapshot of the view is laid over it and faded from 1 to 0, so changes made beneath appear
    // to cross-fade. It ignores the mouse and deletes itself when done.
    auto* picture = new QLabel(view);
    picture->setObjectName(name);
    picture->setPixmap(view->grab());
    picture->setGeometry(view->rect());
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->show();
    picture->raise();
    QPointer<QLabel> guard(picture);
    AnimationOptions linear;
    linear.curve = QEasingCurve(QEasingCurve::Linear);
    Animator::animate(
        picture, QStringLiteral("fade"), 1.0, 0.0, duration,
        [guard](const QVariant& value) {
            if (guard) setAlpha(guard, value.toDouble());
        },
        linear,
        [guard](bool) {
            if (guard) guard->deleteLater();
        });
}

double alpha(const QWidget* widget) {
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())) return effect->opacity();
    return 1.0;
}

void setAlpha(QWidget* widget, double value) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        // A fully opaque widget needs no effect, so none is created for it; an existing effect is
        // kept and set.
        if (value >= 1.0) return;
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::clamp(value, 0.0, 1.0));
}

}  // namespace ui
