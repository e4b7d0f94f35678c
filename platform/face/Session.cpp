/*
 * Runs face-tracking sessions that feed eye positions to handlers on a serial queue of their own.
 * The data comes either from a recording played back by the dispatch clock, or from pictures whose
 * faces a FrameAnalyzer finds. A process-wide source, set explicitly or read once from
 * PLIMSET_FACE_SOURCE, is picked up by each session built with the default constructor. Playback
 * is a chain of work items, each scheduling the next, that stops once the run's generation number
 * changes. Picture sessions instead start a FrameSource whose pictures go to the analyzer and come
 * back to the session queue as samples. Every live session is listed so scripted samples reach all
 * running ones.
 */
#include "Session.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <variant>
#include <vector>

#include "FaceFinder.h"
#include "FrameAnalyzer.h"
#include "VideoFileSource.h"
#include "camera/CameraAccess.h"
#include "dispatch/Clock.h"
#include "dispatch/WorkItem.h"

namespace face {
namespace {

// gSource, gPictures and gSourceChosen are read and written only with this mutex held; the
// functions below whose names end in Locked expect the caller to hold it.
std::mutex gSourceMutex;
std::shared_ptr<const Recording> gSource;
Session::PictureSourceFactory gPictures;
bool gSourceChosen = false;  // set explicitly, or read from the environment once

// Every session alive, for deliverToRunningSessions.
std::mutex gSessionsMutex;
// Raw pointers: each session adds itself in its constructor and removes itself in its destructor,
// both under gSessionsMutex.
std::vector<Session*> gSessions;

// A recorded source stands in for the camera: the camera counts as present, whatever the machine has.
void standInForCamera(bool recorded) {
    if (recorded) {
        camera::CameraAccess::setCameraPresence([] { return true; });
    } else {
        camera::CameraAccess::setCameraPresence({});
    }
}

// A resolved source name; sourceNamed sets either the recording or the picture factory, never
// both.
struct NamedSource {
    std::shared_ptr<const Recording> recording;
    Session::PictureSourceFactory pictures;
    bool standsInForCamera = false;
};

std::variant<NamedSource, core::Error> sourceNamed(std::string_view name) {
    if (name == "camera") {
        return NamedSource{
            nullptr, [] { return std::shared_ptr<camera::FrameSource>(camera::makeDefaultCameraSource()); }, false};
    }
    if (name.starts_with("video:")) {
        const std::filesystem::path file(std::string(name.substr(6)));
        auto opened = VideoFileSource::open(file);  // checked now, so a bad file is refused at once
        if (!opened) return opened.error();
        return NamedSource{nullptr,
                           [file]() -> std::shared_ptr<camera::FrameSource> {
                               // Each call reopens the file, so every session reads its own
                               // capture from the first frame; a file that has since become
                               // unreadable gives a null source.
                               auto again = VideoFileSource::open(file);
                               return again ? std::move(again).value() : nullptr;
                           },
                           true};
    }
    auto result = Recording::fromSourceName(name);
    if (!result) {
        core::Error error = result.error();
        // fromSourceName knows only replay and synthetic names, so its unknown-source message is
        // replaced with one that lists all four kinds.
        if (error.localizedDescription.starts_with("unknown face source")) {
            error.localizedDescription = "unknown face source \"" + std::string(name) +
                                         "\" (use camera, video:<file>, replay:<file> or synthetic[:...])";
        }
        return error;
    }
    return NamedSource{std::make_shared<const Recording>(std::move(result).value()), nullptr, true};
}

// The caller holds gSourceMutex. The recording and the picture factory are replaced together, so
// no session can pair one source's recording with another's factory.
void useLocked(NamedSource source) {
    gSourceChosen = true;
    gSource = std::move(source.recording);
    gPictures = std::move(source.pictures);
    standInForCamera(source.standsInForCamera);
}

// $PLIMSET_FACE_SOURCE names the source when nothing set one (see Session::configureSourceNamed); unset, the
// default camera.
void readEnvironmentLocked() {
    // Marked as chosen first, so the variable is read only once. On an error nothing else is set,
    // so the source stays empty and isSupported reports false.
    gSourceChosen = true;
    const char* source = std::getenv("PLIMSET_FACE_SOURCE");
    // An unset or empty variable means the default camera.
    auto named = sourceNamed(source == nullptr || *source == '\0' ? "camera" : source);
    if (auto* error = std::get_if<core::Error>(&named)) {
        std::clog << "face: PLIMSET_FACE_SOURCE ignored: " << error->localizedDescription << '\n';
        return;
    }
    useLocked(std::get<NamedSource>(std::move(named)));
}

}  // namespace

// One session's state, touched only on its queue. position indexes the next recorded sample.
// generation numbers each run, so work scheduled in an earlier run ignores itself. pending is the
// one work item waiting to play a sample.
struct Session::State {
    std::shared_ptr<const Recording> source;
    Session::Handlers handlers;
    std::size_t position = 0;
    unsigned long generation = 0;
    bool running = false;
    bool faceVisible = false;
    dispatch::WorkItemPtr pending;

    // The frame carries the clock's uptime at the moment the sample is handled, not the sample's
    // recorded time.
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
    // faceLost fires only when a visible face is lost. Several lost samples in a row call it once,
    // and a lost sample before any face calls it not at all.
    void lose() {
        if (faceVisible) {
            faceVisible = false;
            if (handlers.faceLost) {
                handlers.faceLost();
            }
        }
    }
    // Cancelling covers an item not yet run. Bumping the generation also stops one already taken
    // off the queue, since it checks the generation before acting.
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
    // Past the last sample the chain ends. lose tells the handler once if a face was being
    // tracked, as at the end of a synthetic recording.
    if (state->position >= samples.size()) {
        state->lose();
        return;
    }
    // Delays are gaps between sample times, so after a pause the resumed sample waits its full gap
    // again. E.g. samples at 0.5 and 0.5167 s play 0.5 s after start and about 1/60 s apart.
    const double previous = state->position == 0 ? 0.0 : samples[state->position - 1].time;
    const double delay = samples[state->position].time - previous;
    // Weak captures let a destroyed session or queue end the chain without any delivery.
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
        // Checked again after handle, so the chain goes on only while the session is still in this
        // same run.
        if (s->running && s->generation == generation) {
            scheduleNext(s, q);
        }
    });
    // A zero gap, e.g. two samples with equal times, runs as soon as the queue is free.
    if (delay <= 0) {
        queue->async(state->pending);
    } else {
        queue->asyncAfter(delay, state->pending);
    }
}

// The recording is taken first. Only when none is configured is the picture factory copied under
// the lock, then called outside it to give this session its own picture source.
Session::Session() : Session(configuredSource()) {
    PictureSourceFactory pictures;
    {
        std::lock_guard lock(gSourceMutex);
        if (!gSource) pictures = gPictures;
    }
    if (pictures) pictures_ = pictures();
}

Session::Session(const PictureSourceFactory& pictures) : Session(std::shared_ptr<const Recording>()) {
    if (pictures) pictures_ = pictures();
}

Session::Session(std::shared_ptr<const Recording> source)
    : queue_(dispatch::Queue::serial("face.session", dispatch::QoS::userInteractive)),
      state_(std::make_shared<State>()) {
    // A null source becomes an empty recording, so samples() can always be read; starting it only
    // runs the end-of-recording step.
    state_->source = source ? std::move(source) : std::make_shared<const Recording>();
    std::lock_guard lock(gSessionsMutex);
    gSessions.push_back(this);
}

// Pictures stop first, then the session leaves the registry so deliverToRunningSessions cannot
// reach it. Last, halting and clearing the handlers on the queue ensures nothing more is
// delivered; the lambda holds its own copy of the state.
Session::~Session() {
    stopPictures();
    {
        std::lock_guard lock(gSessionsMutex);
        std::erase(gSessions, this);
    }
    queue_->sync([state = state_] {
        state->halt();
        state->handlers = {};
    });
}

// Clears any picture factory, so the recording, or nothing when it is null, becomes the whole
// source; only a non-null recording stands in for the camera.
void Session::configureSource(std::shared_ptr<const Recording> source) {
    std::lock_guard lock(gSourceMutex);
    gSourceChosen = true;
    gSource = std::move(source);
    gPictures = nullptr;
    standInForCamera(gSource != nullptr);
}

// A factory set here does not stand in for the camera, so isSupported still needs a real camera.
void Session::configurePictureSource(PictureSourceFactory pictures) {
    std::lock_guard lock(gSourceMutex);
    useLocked(NamedSource{nullptr, std::move(pictures), false});
}

std::optional<core::Error> Session::configureSourceNamed(std::string_view name) {
    // The name is resolved before the lock is taken, since resolving may open a file; on an error
    // the configuration stays as it was.
    auto named = sourceNamed(name);
    if (auto* error = std::get_if<core::Error>(&named)) return *error;
    std::lock_guard lock(gSourceMutex);
    useLocked(std::get<NamedSource>(std::move(named)));
    return std::nullopt;
}

std::shared_ptr<const Recording> Session::configuredSource() {
    std::lock_guard lock(gSourceMutex);
    if (!gSourceChosen) {
        readEnvironmentLocked();
    }
    return gSource;
}

bool Session::isSupported() {
    PictureSourceFactory pictures;
    {
        std::lock_guard lock(gSourceMutex);
        if (!gSourceChosen) readEnvironmentLocked();
        if (gSource) return true;
        pictures = gPictures;
    }
    // Pictures count when a camera exists, or a video stands in for one, and the faces in them can be found:
    // without the detection data nothing would ever be counted.
    return pictures && camera::CameraAccess::hasCamera() && FaceFinder::hasData();
}

void Session::setHandlers(Handlers handlers) {
    // sync keeps the assignment off any frame in progress, and because the call waits, the lambda
    // can take handlers by reference.
    queue_->sync([&] { state_->handlers = std::move(handlers); });
}

void Session::start() {
    queue_->sync([this] {
        // A second start while running does nothing.
        if (state_->running) {
            return;
        }
        state_->running = true;
        ++state_->generation;
        running_.store(true);
        // Picture sessions get their samples from the analyzer, so no playback is scheduled;
        // capture begins after this, outside queue_.
        if (!pictures_) scheduleNext(state_, queue_);
    });
    startPictures();
}

void Session::pause() {
    // Pictures stop first; a result already on its way is dropped on the queue because running is
    // false by the time it is handled.
    stopPictures();
    queue_->sync([this] {
        state_->halt();
        running_.store(false);
    });
}

void Session::stop() {
    stopPictures();
    queue_->sync([this] {
        state_->halt();
        // stop also rewinds to the first sample and forgets a visible face without calling
        // faceLost.
        state_->position = 0;
        state_->faceVisible = false;
        running_.store(false);
    });
}

void Session::reportFailure(const std::weak_ptr<State>& state, const std::weak_ptr<dispatch::Queue>& queue,
                            const std::string& message) {
    auto q = queue.lock();
    if (!q) return;
    // failed runs on the session queue, and only if the session is still running when the message
    // arrives there.
    q->async([state, message] {
        auto s = state.lock();
        if (s && s->running && s->handlers.failed) s->handlers.failed(message);
    });
}

void Session::startPictures() {
    if (!pictures_) return;
    // The FaceFinder is loaded once and kept across pause and start. A failed load is logged and
    // reported, leaves the pictures unstarted, and is tried again at the next start.
    if (!finder_) {
        auto finder = FaceFinder::load();
        if (!finder) {
            std::clog << "face: " << finder.error().localizedDescription << '\n';
            reportFailure(state_, queue_,
                          "Faces cannot be found in the camera's pictures: " + finder.error().localizedDescription);
            return;
        }
        finder_ = std::move(finder).value();
    }
    // stopPictures destroys the analyzer, so each start builds a new one.
    if (!analyzer_) {
        std::weak_ptr<State> weak = state_;
        std::weak_ptr<dispatch::Queue> weakQueue = queue_;
        analyzer_ = std::make_unique<FrameAnalyzer>(
            finder_, [weak, weakQueue](const camera::Picture&, std::optional<FaceFinder::Measure> measure) {
                auto q = weakQueue.lock();
                if (!q) return;
                Sample sample;
                // No measure means no eyes, so the sample counts as lost.
                if (measure) sample.eyes = EyePositions::atDistance(measure->distanceCentimetres);
                q->async([weak, sample] {
                    auto s = weak.lock();
                    if (s && s->running) s->handle(sample);
                });
            });
    }
    pictures_->setFailureHandler([state = std::weak_ptr<State>(state_), queue = std::weak_ptr<dispatch::Queue>(queue_)](
                                     const std::string& message) { reportFailure(state, queue, message); });
    // stopPictures stops the pictures before it resets the analyzer this pointer refers to.
    FrameAnalyzer* analyzer = analyzer_.get();
    pictures_->start([analyzer](camera::Picture picture) { analyzer->submit(std::move(picture)); });
}

void Session::stopPictures() {
    if (!pictures_) return;
    pictures_->stop();
    analyzer_.reset();  // returns after the picture in progress; a new start analyses afresh
}

void Session::deliverToRunningSessions(const std::vector<Sample>& samples) {
    std::lock_guard lock(gSessionsMutex);
    // deliver only enqueues work. Holding the mutex meanwhile keeps a session's destructor from
    // finishing while its pointer is in use.
    for (Session* session : gSessions) {
        if (session->isRunning()) {
            session->deliver(samples);
        }
    }
}

// All samples are handled in one queue task, in order; the task ends at the first sample it finds
// the session no longer running.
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
