#pragma once

#include <QLabel>
#include <QPushButton>

#include "controls/SelfIdentifiable.h"

namespace stats {

// The Export row: its centred title fills the row, which is one button.
class ExportTableViewCell : public QPushButton, public shell::SelfIdentifiable<ExportTableViewCell> {
public:
    explicit ExportTableViewCell(QWidget* parent = nullptr);

    QLabel* titleLabel = nullptr;
};

}  // namespace stats
