/*
 * Builds the Export row as one flat push button with a centred title label filling it. Its style
 * sheet keeps it transparent and darkens it only while it is pressed.
 */
#include "stats/screens/ExportTableViewCell.h"

#include <QVBoxLayout>

#include "ui/Resources.h"

namespace stats {

ExportTableViewCell::ExportTableViewCell(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("exportButton"));
    setMinimumHeight(50);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; }"
                       "QPushButton:pressed { background: rgb(50, 50, 51); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("exportTitleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setFont(ui::systemFont(18));
    titleLabel->setStyleSheet(QStringLiteral("color: rgb(232, 232, 233);"));
    // The title passes mouse events through, so a click on the text still reaches the button
    // beneath it and fires clicked.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(titleLabel);
}

}  // namespace stats
