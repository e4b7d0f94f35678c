#include "Session.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

#include "camera/CameraAccess.h"
#include "dispatch/Clock.h"
#include "dispatch/WorkItem.h"

namespace face {
namespace {

std::mutex gSourceMutex;
std::shared_ptr<const Recording> gSource;
bool gSourceChosen = false;  // set explicitly, or read from the environment once

// Every session alive, for deliverToRunningSessions.
std::mutex gSessionsMutex;
std::vector<Session*> gSessions;

// A recorded source stands in for the camera: the camera counts as present, whatever the machine has.
void standInForCamera(bool recorded) {
    if (recorded) {
        camera::CameraAccess::setCameraPresence([] { return true; });
    } else {
        camera::CameraAccess::setCameraPresence({});
    }
}

// $PLIMSET_FACE_SOURCE names the source when nothing set one: "replay:<file>" or "synthetic[:...]".
void readEnvironmentLocked() {
    gSourceChosen = true;
    const char* source = std::getenv("PLIMSET_FACE_SOURCE");
    if (source == nullptr || *source == '\0') {
        return;
    }
    auto result = Recording::fromSourceName(source);
    if (!result) {
        std::clog << "face: PLIMSET_FACE_SOURCE ignored: " << result.error().localizedDescription << '\n';
        return;
    }
    gSource = std::make_shared<const Recording>(std::move(result).value());
    standInForCamera(true);
}

}  // namespace

struct Session::State {
    std::shared_ptr<const Recording> source;
    Session::Handlers handlers;
    std::size_t position = 0;
    unsigned long generation = 0;
    bool running = false;
    bool faceVisible = false;
    dispatch::WorkItemPtr pending;

    void handle(const Sample& sample) {
        if (sample.eyes) {
            faceVisible = true;
            if (handlers.frame) {
                handlers.frame(Frame{dispatch::Clock::current().uptime(), *sample.eyes});
            }
        } else {
            lose();
        }
    }
    void lose() {
        if (faceVisible) {
            faceVisible = false;
            if (handlers.faceLost) {
                handlers.faceLost();
            }
        }
    }
    void halt() {
        running = false;
        ++generation;
        if (pending) {
            pending->cancel();
            pending = nullptr;
        }
    }
};

// Schedules the sample at the state's position, its delay measured from the previous sample.
void Session::scheduleNext(const std::shared_ptr<State>& state, const dispatch::QueuePtr& queue) {
    const auto& samples = state->source->samples();
    if (state->position >= samples.size()) {
        state->lose();
        return;
    }
    const double previous = state->position == 0 ? 0.0 : samples[state->position - 1].time;
    const double delay = samples[state->position].time - previous;
    std::weak_ptr<State> weak = state;
    std::weak_ptr<dispatch::Queue> weakQueue = queue;
    const unsigned long generation = state->generation;
    state->pending = dispatch::makeWorkItem([weak, weakQueue, generation] {
        auto s = weak.lock();
        auto q = weakQueue.lock();
        if (!s || !q || !s->running || s->generation != generation) {
            return;
        }
        s->pending = nullptr;
        s->handle(s->source->samples()[s->position++]);
        if (s->running && s->generation == generation) {
            scheduleNext(s, q);
        }
    });
    if (delay <= 0) {
        queue->async(state->pending);
    } else {
        queue->asyncAfter(delay, state->pending);
    }
}

Session::Session() : Session(configuredSource()) {}

Session::Session(std::shared_ptr<const Recording> source)
    : queue_(dispatch::Queue::serial("face.session", dispatch::QoS::userInteractive)),
      state_(std::make_shared<State>()) {
    state_->source = source ? std::move(source) : std::make_shared<const Recording>();
    std::lock_guard lock(gSessionsMutex);
    gSessions.push_back(this);
}

Session::~Session() {
    {
        std::lock_guard lock(gSessionsMutex);
        std::erase(gSessions, this);
    }
    queue_->sync([state = state_] {
        state->halt();
        state->handlers = {};
    });
}

void Session::configureSource(std::shared_ptr<const Recording> source) {
    std::lock_guard lock(gSourceMutex);
    gSourceChosen = true;
    gSource = std::move(source);
    standInForCamera(gSource != nullptr);
}

std::shared_ptr<const Recording> Session::configuredSource() {
    std::lock_guard lock(gSourceMutex);
    if (!gSourceChosen) {
        readEnvironmentLocked();
    }
    return gSource;
}

bool Session::isSupported() { return configuredSource() != nullptr; }

void Session::setHandlers(Handlers handlers) {
    queue_->sync([&] { state_->handlers = std::move(handlers); });
}

void Session::start() {
    queue_->sync([this] {
        if (state_->running) {
            return;
        }
        state_->running = true;
        ++state_->generation;
        running_.store(true);
        scheduleNext(state_, queue_);
    });
}

void Session::pause() {
    queue_->sync([this] {
        state_->halt();
        running_.store(false);
    });
}

void Session::stop() {
    queue_->sync([this] {
        state_->halt();
        state_->position = 0;
        state_->faceVisible = false;
        running_.store(false);
    });
}

void Session::deliverToRunningSessions(const std::vector<Sample>& samples) {
    std::lock_guard lock(gSessionsMutex);
    for (Session* session : gSessions) {
        if (session->isRunning()) {
            session->deliver(samples);
        }
    }
}

void Session::deliver(std::vector<Sample> samples) {
    std::weak_ptr<State> weak = state_;
    queue_->async([weak, samples = std::move(samples)] {
        auto s = weak.lock();
        for (const Sample& sample : samples) {
            if (!s || !s->running) {
                return;
            }
            s->handle(sample);
        }
    });
}

}  // namespace face
