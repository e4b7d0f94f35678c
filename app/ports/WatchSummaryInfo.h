#pragma once

#include <string>

#include "core/Date.h"

// The summary of a finished workout for the companion watch (the payload of `workoutEnd`). Its JSON form is
// what the watch decodes: the fields in this order, the start date as seconds since 2001-01-01.
struct WatchSummaryInfo {
    int workoutNumber = 0;
    int pushUps = 0;
    int calories = 0;
    int bestPushUps = 0;
    core::Date startDate;
    int setCount = 0;

    std::string encode() const;
};
