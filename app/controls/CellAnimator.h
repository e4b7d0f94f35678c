#pragma once

#include <QModelIndex>
#include <functional>

class QAbstractItemView;
class QWidget;

namespace shell {

// Runs an appear animation for each row a list displays.
class CellAnimator {
public:
    using Animation = std::function<void(QWidget* cell, const QModelIndex& index, QAbstractItemView* view)>;
    explicit CellAnimator(Animation animation) : animation_(std::move(animation)) {}

    void animate(QWidget* cell, const QModelIndex& index, QAbstractItemView* view);
    bool hasAnimatedAllCells() const { return hasAnimatedAllCells_; }

    // The summary list's row appearance: from half a row lower and transparent to in place and opaque over
    // 0.5 s, each row 0.05 s after the one above; nothing when Reduce Motion is on.
    static Animation rowAppearAnimation();

private:
    bool hasAnimatedAllCells_ = false;
    const Animation animation_;
};

}  // namespace shell
