#pragma once

#include <QRectF>
#include <functional>

namespace ui {

enum class Idiom { phone, pad, desktop };

// The screen the app runs on: its bounds in points, its scale (device pixels per point) and its brightness.
// Brightness is simulated by a dimming layer inside every window (1 = no dimming).
class Screen {
public:
    static QRectF bounds();
    static double scale();
    // Call before the application object exists: the whole interface is drawn `factor` times larger.
    static void configureScale(double factor);

    static double brightness();
    static void setBrightness(double value);  // clamped to 0...1
    // Observers of brightness changes; returns a token for removeObserver.
    static int addBrightnessObserver(std::function<void(double)> observer);
    static void removeBrightnessObserver(int token);
};

// The device: its idiom and sensors. The proximity sensor is simulated: holding the P key in a window means
// "near", and tests set the state directly. While monitoring is off the state reads "far" and nothing is
// reported.
class Device {
public:
    static Idiom idiom() { return Idiom::phone; }

    static void setProximityMonitoringEnabled(bool enabled);
    static bool isProximityMonitoringEnabled();
    static bool proximityState();  // true: something is near
    // The sensor's reading; observers hear of every change while monitoring is on.
    static void setProximityState(bool near);
    static int addProximityObserver(std::function<void(bool near)> observer);
    static void removeProximityObserver(int token);

    // Whether camera face tracking is available; the face layer sets it.
    static bool isFaceTrackingSupported();
    static void setFaceTrackingSupported(bool supported);

    // The accessibility setting that asks for less motion.
    static bool isReduceMotionEnabled();
    static void setReduceMotionEnabled(bool enabled);

    // Back to the start state (tests).
    static void reset();
};

}  // namespace ui
