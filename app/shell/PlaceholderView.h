#pragma once

#include <QString>

class QWidget;

namespace shell {

// The plain content of a tab whose real screen is not part of the app yet: the tab's picture (an image of the
// resources) and one line of text, centred on the dark background. The label is named `<name>Detail`.
QWidget* makePlaceholderView(const QString& name, const QString& image, const QString& detail);

}  // namespace shell
