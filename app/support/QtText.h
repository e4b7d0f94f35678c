#pragma once

#include <QString>
#include <string>

// Our texts are UTF-8 in std::string; Qt's widgets take QString.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }
