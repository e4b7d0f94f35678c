#pragma once

// What the screens after a workout need of the workout's music coordinator: whether another app's music was
// playing when the workout began, and the current music service's state and stop.
class MusicCoordinating {
public:
    virtual ~MusicCoordinating() = default;
    virtual bool wasOtherAudioPlayingOnStart() const = 0;
    virtual bool isCurrentServiceAuthorized() const = 0;
    virtual void stopCurrentService() = 0;
};
