/*
 * Drives one workout through idle, collecting, ended and finished, then writes it with its
 * collected samples through the store. Every step posts a closure to the store's queue, and that
 * closure holds a shared pointer to the builder. So the builder must be owned by a shared_ptr, and
 * it stays alive until the closure runs. The state, dates and samples are touched only inside such
 * closures. Each step checks the state and the write permission it needs before it changes
 * anything.
 */
#include "healthstore/WorkoutBuilder.h"

#include <utility>

namespace healthstore {
namespace {

// Shared refusal for a step called in the wrong state, under the store's invalid-argument code.
core::Error outOfOrder(const char* step) {
    return makeError(Store::kInvalidArgument, std::string("The workout builder cannot ") + step + " now.");
}

}  // namespace

WorkoutBuilder::WorkoutBuilder(std::shared_ptr<Store> store, int activityType, std::string device)
    : store_(std::move(store)), activityType_(activityType), device_(std::move(device)) {}

WorkoutBuilder::State WorkoutBuilder::state() const {
    State state = State::idle;
    // Reads the state on the queue and waits for that read, since the steps change the state only
    // there.
    store_->queue()->sync([&] { state = state_; });
    return state;
}

void WorkoutBuilder::beginCollection(core::Date start, Completion completion) {
    store_->queue()->async([self = shared_from_this(), start, completion = std::move(completion)] {
        if (self->state_ != State::idle) return completion(false, outOfOrder("begin collecting"));
        // Permission is checked before the state moves, so a refused begin leaves the builder idle
        // and able to try again.
        if (self->store_->shareStatus(ObjectType::workout) != AuthorizationStatus::sharingAuthorized) {
            return completion(false, makeError(Store::kNotAuthorized, "Not authorized to write workouts."));
        }
        self->start_ = start;
        self->state_ = State::collecting;
        completion(true, std::nullopt);
    });
}

void WorkoutBuilder::addSamples(std::vector<QuantitySample> samples, Completion completion) {
    store_->queue()->async([self = shared_from_this(), samples = std::move(samples),
                            completion = std::move(completion)] {
        // Samples may still be added after collecting has ended, up until the workout is finished.
        if (self->state_ != State::collecting && self->state_ != State::ended) {
            return completion(false, outOfOrder("add samples"));
        }
        // The whole batch is checked before any of it is kept. One sample without permission, of a
        // non-quantity type, or ending before its start rejects them all and leaves samples_ as it
        // was.
        for (const QuantitySample& sample : samples) {
            if (self->store_->shareStatus(sample.type) != AuthorizationStatus::sharingAuthorized) {
                return completion(false, makeError(Store::kNotAuthorized, "Not authorized to write these samples."));
            }
            if (!isQuantityType(sample.type) || !sample.quantity.doubleValue(sample.quantity.unit) ||
                !(sample.end.secondsSince(sample.start) >= 0)) {
                return completion(false, makeError(Store::kInvalidArgument, "A sample is not valid."));
            }
        }
        self->samples_.insert(self->samples_.end(), samples.begin(), samples.end());
        completion(true, std::nullopt);
    });
}

void WorkoutBuilder::endCollection(core::Date end, Completion completion) {
    store_->queue()->async([self = shared_from_this(), end, completion = std::move(completion)] {
        if (self->state_ != State::collecting) return completion(false, outOfOrder("end collecting"));
        // An end equal to the start is accepted; only a negative span is refused.
        if (end.secondsSince(self->start_) < 0) {
            return completion(false, makeError(Store::kInvalidArgument, "A workout cannot end before it starts."));
        }
        self->end_ = end;
        self->state_ = State::ended;
        completion(true, std::nullopt);
    });
}

void WorkoutBuilder::finishWorkout(FinishCompletion completion) {
    store_->queue()->async([self = shared_from_this(), completion = std::move(completion)] {
        // Without permission that is the reason, whatever steps came before.
        if (self->store_->shareStatus(ObjectType::workout) != AuthorizationStatus::sharingAuthorized) {
            return completion(std::nullopt, makeError(Store::kNotAuthorized, "Not authorized to write workouts."));
        }
        if (self->state_ != State::ended) return completion(std::nullopt, outOfOrder("finish the workout"));
        Workout workout;
        workout.activityType = self->activityType_;
        workout.start = self->start_;
        workout.end = self->end_;
        workout.device = self->device_;
        auto written = self->store_->insertWorkout(workout, self->samples_);
        // On a failed write the state stays ended and the samples are kept, so finishing can be
        // tried again.
        if (!written) return completion(std::nullopt, written.error());
        self->state_ = State::finished;
        self->samples_.clear();
        completion(*written, std::nullopt);
    });
}

}  // namespace healthstore
