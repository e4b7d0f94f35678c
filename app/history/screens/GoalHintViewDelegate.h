#pragma once

// What the goal hint card tells its owner. Held weakly by the card: the owner outlives it or clears it.
class GoalHintViewDelegate {
public:
    virtual void goalHintDidRequestGoals() = 0;
    virtual void goalHintDidCancel() = 0;

protected:
    ~GoalHintViewDelegate() = default;
};
