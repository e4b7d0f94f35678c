#pragma once

#include <QString>

class QObject;

namespace shell {

// The unqualified name of an object's class ("StartPushUpWorkoutViewController"): how the shell recognises
// screens that other subsystems define, without depending on them.
QString screenClassName(const QObject* object);

}  // namespace shell
