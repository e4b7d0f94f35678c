/*
 * Makes a table's size hint its full content height, the frame plus a visible header plus every
 * row, while keeping the base table's width. The fixed vertical policy holds the table at that
 * height.
 */
#include "IntrinsicTableView.h"

#include <QHeaderView>

namespace shell {

IntrinsicTableView::IntrinsicTableView(QWidget* parent) : QTableView(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize IntrinsicTableView::sizeHint() const {
    int height = frameWidth() * 2;
    if (!horizontalHeader()->isHidden()) height += horizontalHeader()->sizeHint().height();
    if (model()) {
        for (int r = 0; r < model()->rowCount(); ++r) height += rowHeight(r);
    }
    return {QTableView::sizeHint().width(), height};
}

}  // namespace shell
