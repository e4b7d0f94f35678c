/*
 * Builds a black page with a grey-tinted 72 by 72 picture above one wrapped, centred line of text.
 * Each widget is named after `name`, so it can be found by name.
 */
#include "PlaceholderView.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/Resources.h"

namespace shell {

QWidget* makePlaceholderView(const QString& name, const QString& image, const QString& detail) {
    auto* view = new QWidget;
    view->setObjectName(name);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::black);
    view->setPalette(palette);

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    // Stretches of 1 above and 2 below place the content about a third of the way down the free
    // space.
    layout->addStretch(1);

    auto* picture = new QLabel(view);
    picture->setObjectName(name + QStringLiteral("Image"));
    picture->setAlignment(Qt::AlignCenter);
    // When the image cannot be loaded the label stays empty but still takes its place in the
    // layout.
    if (const auto drawing = ui::image(image, QSize(72, 72))) {
        picture->setPixmap(QPixmap::fromImage(ui::tinted(*drawing, QColor(99, 99, 102))));
    }
    layout->addWidget(picture);

    auto* text = new QLabel(detail, view);
    text->setObjectName(name + QStringLiteral("Detail"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(ui::systemFont(15));
    text->setStyleSheet(QStringLiteral("color: rgba(235, 235, 245, 153);"));
    layout->addWidget(text);

    layout->addStretch(2);
    return view;
}

}  // namespace shell
