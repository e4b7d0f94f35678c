/*
 * Holds the simulated screen and device settings in one state object that may be used only on the
 * main thread, and tells registered observers of brightness and proximity changes. Setters report
 * only real changes, and proximity is reported only while monitoring is on. reset returns every
 * setting to its start value.
 */
#include "Device.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cassert>
#include <map>

#include "dispatch/Queue.h"

namespace ui {
namespace {

// Tokens count up from 1 and are never reused, and the map keeps them in order, so notify calls
// observers in the order they registered.
template <class Value>
struct Observers {
    std::map<int, std::function<void(Value)>> entries;
    int next = 1;
    int add(std::function<void(Value)> f) {
        entries.emplace(next, std::move(f));
        return next++;
    }
    void notify(Value v) {
        // Copy first: an observer may remove itself or others.
        const auto copy = entries;
        for (const auto& [token, f] : copy) {
            // Skips entries removed during this notify; observers added during it are first called
            // on the next notify.
            if (entries.count(token) != 0) f(v);
        }
    }
};

struct State {
    double brightness = 1.0;
    Observers<double> brightnessObservers;
    bool proximityMonitoring = false;
    bool near = false;
    Observers<bool> proximityObservers;
    bool faceTracking = false;
    bool reduceMotion = false;
};

State& state() {
    // The state is created on first use.
    assert(dispatch::isMainThread());
    static State s;
    return s;
}

}  // namespace

QRectF Screen::bounds() {
    if (auto* screen = QGuiApplication::primaryScreen()) return screen->geometry();
    // With no primary screen (for example, before the GUI application exists), a fixed 390 by 844
    // rectangle is returned.
    return {0, 0, 390, 844};
}

double Screen::scale() {
    if (auto* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return 1.0;
}

void Screen::configureScale(double factor) {
    assert(QGuiApplication::instance() == nullptr);
    // Qt reads QT_SCALE_FACTOR when the GUI application starts, hence the assert; a factor of zero
    // or less leaves the variable unset.
    if (factor > 0) qputenv("QT_SCALE_FACTOR", QByteArray::number(factor));
}

double Screen::brightness() { return state().brightness; }

void Screen::setBrightness(double value) {
    // For example, 1.4 becomes 1.0; at the start value that changes nothing, so no observer hears
    // of it.
    value = std::clamp(value, 0.0, 1.0);
    if (value == state().brightness) return;
    state().brightness = value;
    state().brightnessObservers.notify(value);
}

int Screen::addBrightnessObserver(std::function<void(double)> observer) {
    return state().brightnessObservers.add(std::move(observer));
}

void Screen::removeBrightnessObserver(int token) { state().brightnessObservers.entries.erase(token); }

void Device::setProximityMonitoringEnabled(bool enabled) {
    auto& s = state();
    s.proximityMonitoring = enabled;
    // Turning monitoring off drops a near reading without notifying observers.
    if (!enabled) s.near = false;
}

bool Device::isProximityMonitoringEnabled() { return state().proximityMonitoring; }
bool Device::proximityState() { return state().proximityMonitoring && state().near; }

void Device::setProximityState(bool near) {
    auto& s = state();
    // Readings while monitoring is off are dropped, not stored.
    if (!s.proximityMonitoring || s.near == near) return;
    s.near = near;
    s.proximityObservers.notify(near);
}

int Device::addProximityObserver(std::function<void(bool)> observer) {
    return state().proximityObservers.add(std::move(observer));
}

void Device::removeProximityObserver(int token) { state().proximityObservers.entries.erase(token); }

bool Device::isFaceTrackingSupported() { return state().faceTracking; }
void Device::setFaceTrackingSupported(bool supported) { state().faceTracking = supported; }
bool Device::isReduceMotionEnabled() { return state().reduceMotion; }
void Device::setReduceMotionEnabled(bool enabled) { state().reduceMotion = enabled; }

void Device::reset() {
    auto& s = state();
    s.proximityMonitoring = false;
    s.near = false;
    s.faceTracking = false;
    s.reduceMotion = false;
    // Goes through the setter so brightness observers hear of the reset; registered observers stay
    // registered.
    Screen::setBrightness(1.0);
}

}  // namespace ui
