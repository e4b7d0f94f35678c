#pragma once

#include <QString>

class QWidget;

namespace shell {

// The plain content of a tab whose real screen is not part of the app yet: a heading and one line of text,
// centred on the dark background. Labels are named `<name>Heading` and `<name>Detail`.
QWidget* makePlaceholderView(const QString& name, const QString& heading, const QString& detail);

}  // namespace shell
