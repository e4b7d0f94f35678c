/*
 * Tests ProximitySensor by driving a FakeProximityDevice with cover and uncover and reading back
 * its observation count, monitoring flag and display state. Starting the sensor registers one
 * observation on the device. Each change to near is reported once to the delegate through
 * proximityDidBecomeNear. Stopping or destroying the sensor removes the observation. A near change
 * counts only while the sensor is started, a delegate is set and the device has a sensor.
 */
#include <gtest/gtest.h>

#include "FakeProximityDevice.h"
#include "workout/ProximitySensor.h"

using namespace workout;

namespace {

// Counts near reports. Uncovering must never raise the count, so in the burst test it equals the
// number of covers.
struct Counter final : ProximitySensorDelegate {
    void proximityDidBecomeNear() override { ++nears; }
    int nears = 0;
};

}  // namespace

TEST(ProximitySensor, EachCoverCountsAndUncoveringDoesNot) {
    FakeProximityDevice device;
    ProximitySensor sensor(device);
    Counter counter;
    sensor.setDelegate(&counter);
    sensor.start();
    // A burst: covered and uncovered three times in quick succession, each "near" reported on its own (the
    // screen's debouncer decides whether a burst counts once).
    for (int i = 0; i < 3; ++i) {
        device.cover();
        // The display turns off only while the device is covered, and comes back on at each
        // uncover.
        EXPECT_TRUE(device.isDisplayOff());
        device.uncover();
        EXPECT_FALSE(device.isDisplayOff());
    }
    EXPECT_EQ(counter.nears, 3);
}

TEST(ProximitySensor, StartingTwiceLeavesOneObservation) {
    FakeProximityDevice device;
    ProximitySensor sensor(device);
    Counter counter;
    sensor.setDelegate(&counter);
    sensor.start();
    // A repeated start must not register a second observation; if it did, the one cover below
    // would be reported twice and nears would be 2.
    sensor.start();
    EXPECT_EQ(device.observationCount(), 1u);
    device.cover();
    EXPECT_EQ(counter.nears, 1);
}

TEST(ProximitySensor, AfterStopNothingCountsAndTheDisplayStaysOn) {
    FakeProximityDevice device;
    ProximitySensor sensor(device);
    Counter counter;
    sensor.setDelegate(&counter);
    sensor.start();
    device.cover();
    // The cover before stop already counted once. After stop, monitoring is off and the
    // observation is gone, so the uncover/cover pair leaves nears at 1 and the display on.
    sensor.stop();
    EXPECT_FALSE(device.isProximityMonitoringEnabled());
    EXPECT_EQ(device.observationCount(), 0u);
    device.uncover();
    device.cover();
    EXPECT_FALSE(device.isDisplayOff());
    EXPECT_EQ(counter.nears, 1);
    sensor.start();  // the end of a rest starts it again
    device.cover();
    // The restarted sensor reports again, which takes the count from 1 to 2.
    EXPECT_EQ(counter.nears, 2);
}

TEST(ProximitySensor, WithoutASensorOrADelegateNothingIsReported) {
    // Passing false gives a device for which isAvailable is false, so start registers nothing and
    // covers go unreported.
    FakeProximityDevice none(false);
    ProximitySensor sensor(none);
    Counter counter;
    sensor.setDelegate(&counter);
    sensor.start();
    EXPECT_EQ(none.observationCount(), 0u);
    none.cover();
    EXPECT_EQ(counter.nears, 0);

    FakeProximityDevice device;
    ProximitySensor orphan(device);
    orphan.start();
    device.cover();  // dropped
    // The delegate set after the cover does not receive it; only later near changes would count,
    // and the uncover below is far.
    orphan.setDelegate(&counter);
    device.uncover();  // far: ignored
    EXPECT_EQ(counter.nears, 0);
}

TEST(ProximitySensor, AStateChangeOfAnotherDeviceIsIgnored) {
    FakeProximityDevice device;
    FakeProximityDevice other;
    other.setProximityMonitoringEnabled(true);
    other.cover();
    device.setProximityMonitoringEnabled(true);
    ProximitySensor sensor(device);
    Counter counter;
    sensor.setDelegate(&counter);
    // The callback is invoked directly with the other device, which is both monitored and covered.
    // The only thing keeping nears at 0 is that it is not the sensor's own device.
    sensor.proximityStateDidChange(other);
    EXPECT_EQ(counter.nears, 0);
}

TEST(ProximitySensor, DestroyingTheSensorRemovesItsObservation) {
    FakeProximityDevice device;
    Counter counter;
    {
        // When this scope ends, the sensor is destroyed and must remove its observation, or a
        // later cover would call into a sensor that no longer exists.
        ProximitySensor sensor(device);
        sensor.setDelegate(&counter);
        sensor.start();
    }
    EXPECT_EQ(device.observationCount(), 0u);
    device.cover();
    EXPECT_EQ(counter.nears, 0);
}

TEST(ProximitySensor, AvailabilityLeavesMonitoringAsItWas) {
    FakeProximityDevice none(false);
    // Checking availability must not switch monitoring on, and the second half shows it does not
    // switch monitoring off when it was already on.
    EXPECT_FALSE(ProximitySensor::isAvailable(none));
    EXPECT_FALSE(none.isProximityMonitoringEnabled());

    FakeProximityDevice device;
    EXPECT_TRUE(ProximitySensor::isAvailable(device));
    EXPECT_FALSE(device.isProximityMonitoringEnabled());
    device.setProximityMonitoringEnabled(true);
    EXPECT_TRUE(ProximitySensor::isAvailable(device));
    EXPECT_TRUE(device.isProximityMonitoringEnabled());
}
