#pragma once

#include <memory>

#include "store/Model.h"

// The app's data model "PushUps": the entities Workout, PushUpSet, PushUp, Rest, Goal, Reminder and AppTheme.
// The app and the widget build the same model.
//
// Versions (each only adds to the one before, so older files open):
//   1  the first model.
class PushUpsModel {
public:
    static constexpr const char* name = "PushUps";
    static constexpr int version = 1;

    // The one model of the process.
    static std::shared_ptr<const store::Model> shared();
};
