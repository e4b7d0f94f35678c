/*
 * Builds the one PushUps store model: each entity's attributes, defaults, relationships with their
 * inverses, and delete rules. Debug builds check the model against the classes' index constants,
 * and the model is built once per process.
 */
#include "PushUpsModel.h"

#include <cassert>

#include "AppTheme.h"
#include "Goal.h"
#include "PushUp.h"
#include "PushUpSet.h"
#include "Reminder.h"
#include "Rest.h"
#include "Workout.h"

namespace {

using store::AttributeType;
using store::DeleteRule;

// The position of each attribute and relationship in a chain becomes the index its class reads by,
// so reordering a chain here without changing the class enums makes the accessors read the wrong
// fields.
std::shared_ptr<const store::Model> build() {
    auto model = std::make_shared<store::Model>(PushUpsModel::name, PushUpsModel::version);

    // Attributes in the order of each class's index constants. Deleting a workout deletes its sets, their
    // push-ups, its rests and its goal.
    model->addEntity<Workout>()
        .attribute("start", AttributeType::date)
        .indexed()
        .attribute("end", AttributeType::date)
        .attribute("workoutType", AttributeType::text)
        .attribute("isSavedOnServer", AttributeType::boolean, false)
        .toOne("goals", "Goal", "workout", DeleteRule::cascade)
        .toMany("rests", "Rest", "workout", DeleteRule::cascade)
        .toMany("sets", "PushUpSet", "workout", DeleteRule::cascade);
    // Deleting a set deletes its push-ups. Deleting a push-up only removes it from its set.
    model->addEntity<PushUpSet>()
        .toMany("pushUps", "PushUp", "set", DeleteRule::cascade)
        .toOne("workout", "Workout", "sets", DeleteRule::nullify);
    model->addEntity<PushUp>()
        .attribute("timeStamp", AttributeType::date)
        .indexed()
        .attribute("highestPoint", AttributeType::float32, 0.0f)
        .attribute("lowestPoint", AttributeType::float32, 0.0f)
        .toOne("set", "PushUpSet", "pushUps", DeleteRule::nullify);
    model->addEntity<Rest>()
        .attribute("startDate", AttributeType::date)
        .attribute("endDate", AttributeType::date)
        .toOne("workout", "Workout", "rests", DeleteRule::nullify);
    // Unset goals read as 0. The workout's relation to its goal is named goals but holds at most
    // one goal, and deleting the workout deletes the goal.
    model->addEntity<Goal>()
        .attribute("dailyGoal", AttributeType::integer32, std::int32_t{0})
        .attribute("weeklyGoal", AttributeType::integer32, std::int32_t{0})
        .attribute("monthlyGoal", AttributeType::integer32, std::int32_t{0})
        .attribute("yearlyGoal", AttributeType::integer32, std::int32_t{0})
        .attribute("timestamp", AttributeType::date)
        .toOne("workout", "Workout", "goals", DeleteRule::nullify);
    // Reminder and AppTheme stand alone, with no relationships.
    model->addEntity<Reminder>()
        .attribute("active", AttributeType::boolean, false)
        .attribute("daysData", AttributeType::binary)
        .attribute("fireDate", AttributeType::date)
        .attribute("identifiers", AttributeType::textList)
        .attribute("message", AttributeType::text);
    model->addEntity<AppTheme>().attribute("image", AttributeType::binary);
    // The entity lookups below run on the finished model.
    model->finish();

#ifndef NDEBUG
    // Each check compares the last attribute or relationship of an entity with its class constant,
    // so an entry added or removed earlier in that list shifts it and fails the assert.
    const auto* w = model->entity("Workout");
    assert(w->attributeIndex("isSavedOnServer") == Workout::kIsSavedOnServer);
    assert(w->relationshipIndex("sets") == Workout::kSets);
    const auto* p = model->entity("PushUp");
    assert(p->attributeIndex("lowestPoint") == PushUp::kLowestPoint && p->relationshipIndex("set") == PushUp::kSet);
    const auto* g = model->entity("Goal");
    assert(g->attributeIndex("timestamp") == Goal::kTimestamp && g->relationshipIndex("workout") == Goal::kWorkout);
    const auto* r = model->entity("Reminder");
    assert(r->attributeIndex("message") == Reminder::kMessage);
    assert(model->entity("Rest")->relationshipIndex("workout") == Rest::kWorkout);
    assert(model->entity("PushUpSet")->relationshipIndex("workout") == PushUpSet::kWorkout);
#endif
    return model;
}

}  // namespace

// A function-local static builds the model once, even when first callers run concurrently, and
// every caller shares the same object.
std::shared_ptr<const store::Model> PushUpsModel::shared() {
    static const std::shared_ptr<const store::Model> model = build();
    return model;
}
