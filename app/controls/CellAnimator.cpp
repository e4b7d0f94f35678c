/*
 * Wraps one per-row appear animation and records whether the row it was last given is the last
 * visible row of its view.
 */
#include "CellAnimator.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QWidget>

#include "ViewHelpers.h"
#include "ui/Animator.h"
#include "ui/Device.h"

namespace shell {

void CellAnimator::animate(QWidget* cell, const QModelIndex& index, QAbstractItemView* view) {
    if (animation_) animation_(cell, index, view);
    // Overwritten on every call, so it stays true only while the latest cell is the last visible
    // row.
    hasAnimatedAllCells_ = isLastVisibleRow(view, index);
}

CellAnimator::Animation CellAnimator::rowAppearAnimation() {
    return [](QWidget* cell, const QModelIndex& index, QAbstractItemView*) {
        // Null cells and Reduce Motion leave the row where layout put it.
        if (!cell || ui::Device::isReduceMotionEnabled()) return;
        const QPoint home = cell->pos();
        const QPointF from(home.x(), home.y() + cell->height() / 2.0);
        cell->move(from.toPoint());
        ui::setAlpha(cell, 0);
        ui::Animator::Options o;
        // Rows start one after another by index: row 4 starts 0.2 s after row 0.
        o.delay = 0.05 * index.row();
        o.curve = QEasingCurve(QEasingCurve::Linear);
        // The weak pointer makes frames that arrive after the cell is destroyed do nothing.
        QPointer<QWidget> c(cell);
        ui::Animator::animate(
            cell, QStringLiteral("transform"), from, QPointF(home), 0.5,
            [c](const QVariant& v) {
                if (c) c->move(v.toPointF().toPoint());
            },
            o);
        ui::Animator::animate(
            cell, QStringLiteral("opacity"), 0.0, 1.0, 0.5,
            [c](const QVariant& v) {
                if (c) ui::setAlpha(c, v.toDouble());
            },
            o);
    };
}

}  // namespace shell
