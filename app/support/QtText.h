#pragma once

#include <QString>
#include <string>

// The old short form of QString::fromStdString, which new code calls directly (docs/CODING.md, rule 9); it goes
// with its last callers.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }
