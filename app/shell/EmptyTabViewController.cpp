/*
 * Builds the black view of an empty tab: the tab's picture, tinted grey at 72 by 72, above its
 * title, both centred and placed between two stretches.
 */
#include "EmptyTabViewController.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include "controls/ViewHelpers.h"
#include "ui/Resources.h"

EmptyTabViewController::EmptyTabViewController(QString title, QString picture) : picture_(std::move(picture)) {
    // The title is stored through `setTitle` so that `loadView` can read it back with `title()`.
    setTitle(title);
}

void EmptyTabViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("emptyTabView"));
    shell::fillBlack(view);

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    // Stretch factors 1 here and 2 below leave twice as much space under the content as above it,
    // which lifts it above centre.
    layout->addStretch(1);

    auto* picture = new QLabel(view);
    picture->setObjectName(QStringLiteral("emptyTabImage"));
    picture->setAlignment(Qt::AlignCenter);
    // When `ui::image` yields nothing, the label stays empty but keeps its place in the layout.
    if (const auto drawing = ui::image(picture_, QSize(72, 72))) {
        picture->setPixmap(QPixmap::fromImage(ui::tinted(*drawing, QColor(99, 99, 102))));
    }
    layout->addWidget(picture);

    auto* title = new QLabel(this->title(), view);
    title->setObjectName(QStringLiteral("emptyTabTitleLabel"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(ui::systemFont(17));
    title->setStyleSheet(QStringLiteral("color: rgba(235, 235, 245, 153);"));
    layout->addWidget(title);

    layout->addStretch(2);
    setView(view);
}
