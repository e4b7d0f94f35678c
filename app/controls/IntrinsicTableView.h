#pragma once

#include <QTableView>

#include "SelfIdentifiable.h"

namespace shell {

// A table that asks for the height of all its rows, so that inside a stack or a scroll view it grows to show
// every row instead of scrolling.
class IntrinsicTableView : public QTableView, public SelfIdentifiable<IntrinsicTableView> {
public:
    explicit IntrinsicTableView(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Call after the rows change; the layout asks for the new height.
    void contentSizeChanged() { updateGeometry(); }
};

}  // namespace shell
