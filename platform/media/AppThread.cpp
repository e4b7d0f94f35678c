/*
 * Tells whether the calling thread is the application object's thread, and runs blocks on that
 * thread. A block runs directly when the caller is already there. Otherwise it is posted with
 * invokeMethod on the application object and runs when that thread's event loop processes it.
 */
#include "AppThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace media::detail {

bool isAppThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool onAppThread(std::function<void()> block) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    if (QThread::currentThread() == app->thread()) {
        block();
        return true;
    }
    QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
    return true;
}

}  // namespace media::detail
