#pragma once

#include <QObject>
#include <functional>

namespace widgethost {

// Calls `resumed` when the machine wakes from sleep (logind's PrepareForSleep(false) on the system bus). Without
// a system bus or logind it never calls: the windows' periodic wall-clock check still catches the time lost.
class SleepWatcher : public QObject {
    Q_OBJECT

public:
    explicit SleepWatcher(std::function<void()> resumed, QObject* parent = nullptr);
    bool watching() const { return watching_; }

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> resumed_;
    bool watching_ = false;
};

}  // namespace widgethost
