/*
 * Shows one widget in a frameless desktop window fed by a separate worker process. WorkerClient
 * starts the program with --worker, the plug-in file and the kind. It writes one encoded request
 * at a time and reads answers ending in a newline from the worker's standard output; a timeout or
 * an exit of the worker fails the pending request. HostWindow asks for a timeline, shows the entry
 * that is current now, steps to later entries at their dates, and schedules the next reload,
 * checking the wall clock so that sleep cannot delay it. A click opens the entry's link in the
 * app, and a drag moves the window, whose position is saved per kind.
 */
#include "HostWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/Container.h"
#include "core/PluginFolders.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"

namespace widgethost {
namespace {

core::Error workerError(long long code, const std::string& what) {
    return core::Error::make("widgethost.worker", code, what);
}

core::SettingsSuite& hostSettings() {
    // One settings file for the host, made on first use from the data folder as it is at that
    // moment.
    static core::SettingsSuite suite(core::Container::dataFolder() / "settings" / "widget-host.json");
    return suite;
}

}  // namespace

// Passes on the app program's path as a QString, or its error unchanged.
core::Result<QString> appProgram() {
    auto found = core::appProgram();
    if (!found) return found.error();
    return QString::fromStdString(found.value().string());
}

WorkerClient::WorkerClient(QString program, QString pluginFile, QString kind, QObject* parent)
    : QObject(parent), program_(std::move(program)), pluginFile_(std::move(pluginFile)), kind_(std::move(kind)) {}

// Disconnecting first keeps the finished handler, which would fail a pending request, from running
// during the kill; the wait lasts at most 2000 ms.
WorkerClient::~WorkerClient() {
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(2000);
    }
}

void WorkerClient::start() {
    process_ = new QProcess(this);
    // The worker's standard error goes to the host's, so standard output carries only answers.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the worker draw without opening any window of its own.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_->setProcessEnvironment(environment);
    // Each handler keeps the process it was connected for and ignores signals once process_ points
    // elsewhere, so a worker that was replaced or killed cannot touch the state of the current
    // one.
    QProcess* process = process_;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == process_) readAnswer();
    });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (process != process_) return;
        // deleteLater, since this runs inside the process's own signal; process_ is null
        // afterwards, so the next request starts a new worker.
        process_->deleteLater();
        process_ = nullptr;
        buffer_.clear();
        // A worker that ends while a request waits fails that request; a crash and a normal exit
        // get different messages, the latter with its exit code.
        if (pending_) {
            fail(status == QProcess::CrashExit ? "The widget stopped working"
                                               : "The widget ended (status " + std::to_string(code) + ")");
        }
    });
    process_->start(program_, {QStringLiteral("--worker"), pluginFile_, kind_});
}

void WorkerClient::request(Request request, QSizeF size, double scale, Done done) {
    // Only one request is in flight. A request made meanwhile waits in again_, and a later one
    // takes its place, so only the newest waiting request is sent once the current one finishes.
    if (pending_) {
        again_ = [this, request, size, scale, done = std::move(done)] { this->request(request, size, scale, done); };
        return;
    }
    if (!process_) start();
    pending_ = std::move(done);
    // The generation marks this request; finish bumps it, so the timeout of a request already
    // answered finds a different number and does nothing.
    const int generation = ++generation_;
    process_->write(encodeRequest(request, size.width(), size.height(), scale));
    dispatch::Queue::main()->asyncAfter(answerTimeoutSeconds, this, [this, generation] {
        if (generation != generation_ || !pending_) return;
        if (process_) {
            QProcess* process = process_;
            // process_ is cleared and the handlers are disconnected before the kill, so the
            // finished handler cannot fail this request a second time.
            process_ = nullptr;
            process->disconnect(this);
            process->kill();
            process->waitForFinished(2000);
            process->deleteLater();
        }
        buffer_.clear();
        fail("The widget did not answer");
    });
}

void WorkerClient::readAnswer() {
    buffer_ += process_->readAllStandardOutput();
    // Output beyond maximumAnswerBytes kills the worker; its finished handler then clears the
    // buffer and fails the pending request.
    if (buffer_.size() > maximumAnswerBytes) {
        process_->kill();
        return;
    }
    // Only the first complete line is taken per call; anything after the newline stays buffered.
    const auto end = buffer_.indexOf('\n');
    if (end < 0) return;
    const QByteArray line = buffer_.left(end);
    buffer_.remove(0, end + 1);
    // A line that arrives with nothing pending is dropped.
    if (pending_) finish(decodeAnswer(line));
}

void WorkerClient::fail(const std::string& what) { finish(workerError(1, what)); }

void WorkerClient::finish(core::Result<Answer> answer) {
    // The generation is bumped first, so the armed timeout for this request becomes stale.
    ++generation_;
    // pending_ is emptied before done runs, so done may call request() and have it sent at once
    // instead of queued.
    Done done = std::move(*pending_);
    pending_.reset();
    done(std::move(answer));
    // A request that waited during this one is sent only after done has run.
    if (again_) {
        auto next = std::move(*again_);
        again_.reset();
        next();
    }
}

HostWindow::HostWindow(QString program, QString pluginFile, QString kind, bool printEntries)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::Tool),
      worker_(new WorkerClient(std::move(program), std::move(pluginFile), kind, this)),
      kind_(std::move(kind)),
      printEntries_(printEntries) {
    // The translucent background keeps the corners outside the rounded shape see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(side, side);
    setWindowTitle(QStringLiteral("Plimset widget"));
    setCursor(Qt::PointingHandCursor);
    // A link that cannot be opened is reported in the status band and on standard error.
    openLink_ = [this](const std::string& link) {
        const auto program = appProgram();
        const bool started = program && QProcess::startDetached(program.value(), {QString::fromStdString(link)});
        if (started) return;
        // Said on the widget (and on standard error), as a failed update is.
        status_ = program ? QStringLiteral("cannot start %1").arg(program.value())
                          : QString::fromStdString(program.error().localizedDescription);
        std::fprintf(stderr, "plimset-widget-host: %s\n", status_.toUtf8().constData());
        update();
    };
    restorePosition();
}

void HostWindow::reload() {
    // Clearing reloadAt_ and bumping the generation stop any armed wall-clock check from reloading
    // while this request is out.
    ++reloadCount_;
    reloadAt_.reset();
    ++reloadGeneration_;
    const core::Date askedAt = core::Date::now();
    const double scale = devicePixelRatioF();
    // The worker is asked for a side-by-side image at the screen's device pixel ratio.
    worker_->request(Request::timeline, QSizeF(side, side), scale, [this, askedAt](core::Result<Answer> answer) {
        if (answer) {
            status_.clear();
            showAnswer(answer.value());
            // The reload date comes from the answer just shown; with no date, as with a never
            // policy, nothing more is scheduled.
            if (const auto at = reloadDate(answer_, askedAt)) scheduleReload(*at);
            return;
        }
        // The last entry stays; the widget says what happened and tries again later.
        status_ = QString::fromStdString(answer.error().localizedDescription);
        std::fprintf(stderr, "plimset-widget-host: %s: %s\n", kind_.toUtf8().constData(),
                     answer.error().localizedDescription.c_str());
        if (printEntries_) {
            std::printf("failed %s %s\n", kind_.toUtf8().constData(), answer.error().localizedDescription.c_str());
            std::fflush(stdout);
        }
        update();
        // After a failure the host asks again retrySeconds later, whatever the last policy said.
        scheduleReload(core::Date::now().addingSeconds(retrySeconds));
    });
}

std::optional<core::Date> HostWindow::reloadDate(const Answer& answer, core::Date askedAt,
                                                 const core::Calendar& calendar) {
    core::Date asked;
    switch (answer.policy.kind) {
        case widgets::ReloadPolicy::Kind::after:
            asked = answer.policy.date;
            break;
        case widgets::ReloadPolicy::Kind::atEnd:
            if (answer.entries.empty()) return std::nullopt;
            asked = answer.entries.back().date;
            break;
        case widgets::ReloadPolicy::Kind::never:
            return std::nullopt;
    }
    // A day's start still to come is kept exact: a widget that shows today's count changes at midnight, not a
    // minute after it. It comes once a day, so it cannot make the host ask again and again.
    if (asked > askedAt && calendar.startOfDay(asked) == asked) return asked;
    return std::max(asked, askedAt.addingSeconds(minimumReloadSeconds));
}

void HostWindow::showAnswer(const Answer& answer) {
    answer_ = answer;
    // The bump makes timers armed for the earlier answer's entries do nothing.
    ++entryGeneration_;
    const core::Date now = core::Date::now();
    std::size_t current = 0;
    // The entry shown is the one at the highest index whose date has come; if none has come, the
    // first entry is shown.
    for (std::size_t i = 0; i < answer_.entries.size(); ++i) {
        if (answer_.entries[i].date <= now) current = i;
    }
    showEntry(current);
}

void HostWindow::showEntry(std::size_t index) {
    // An index out of range, as with an empty answer, changes nothing, and the previous entry
    // stays.
    if (index >= answer_.entries.size()) return;
    shown_ = answer_.entries[index];
    setAccessibleName(QString::fromStdString(shown_->summary));
    setToolTip(QString::fromStdString(shown_->summary));
    if (printEntries_) {
        std::printf("entry %s %s\n", kind_.toUtf8().constData(), shown_->summary.c_str());
        std::fflush(stdout);
    }
    update();
    // The next entry shows from its own date.
    if (index + 1 < answer_.entries.size()) {
        // A date already past gives a wait of 0, so that entry shows at once.
        const double wait = std::max(0.0, answer_.entries[index + 1].date.secondsSince(core::Date::now()));
        const int generation = entryGeneration_;
        dispatch::Queue::main()->asyncAfter(wait, this, [this, index, generation] {
            if (generation == entryGeneration_) showEntry(index + 1);
        });
    }
}

void HostWindow::scheduleReload(core::Date at) {
    reloadAt_ = at;
    armWallClockCheck();
}

void HostWindow::armWallClockCheck() {
    // Bumping the generation leaves only the newest check armed. This is called only once
    // reloadAt_ is set.
    const int generation = ++reloadGeneration_;
    // The wait runs on a clock that stops while the machine sleeps: wake at least every check interval and
    // compare the reload date with the wall clock.
    const double wait = std::clamp(reloadAt_->secondsSince(core::Date::now()), 0.0, wallClockCheckSeconds);
    dispatch::Queue::main()->asyncAfter(wait, this, [this, generation] {
        if (generation == reloadGeneration_) checkWallClock();
    });
}

void HostWindow::checkWallClock() {
    if (!reloadAt_) return;
    if (core::Date::now() >= *reloadAt_) {
        reload();
        return;
    }
    armWallClockCheck();
}

void HostWindow::paintEntry(QPainter& painter, const QRectF& frame, const QImage& entry) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The radius scales with the frame, so a frame side wide gets exactly cornerRadius.
    const double radius = cornerRadius * frame.width() / side;
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    painter.setClipPath(shape);
    // With no image yet, a translucent grey fills the shape.
    if (entry.isNull()) {
        painter.fillRect(frame, QColor(60, 60, 67, 200));
    } else {
        painter.drawImage(frame, entry);
    }
    painter.setClipping(false);
    const double edge = frame.width() / side;
    painter.setPen(QPen(QColor(255, 255, 255, 46), edge));
    painter.setBrush(Qt::NoBrush);
    // The border is inset by half the pen width, so it stays inside the clipped frame.
    const QRectF inner = frame.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2);
    painter.drawRoundedRect(inner, radius - edge / 2, radius - edge / 2);
    painter.restore();
}

void HostWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With no entry shown, the null image gives the grey placeholder.
    paintEntry(painter, QRectF(rect()), shown_ ? shown_->image : QImage());
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    // A status message is drawn in a 34-pixel band over the bottom of the last entry.
    if (!status_.isEmpty()) {
        const QRectF band(0, height() - 34, width(), 34);
        painter.fillRect(band, QColor(0, 0, 0, 170));
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(band.adjusted(8, 2, -8, -2), Qt::AlignCenter | Qt::TextWordWrap,
                         status_ + QStringLiteral(" - showing the last entry"));
    }
}

void HostWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
    pressPosition_ = event->globalPosition().toPoint();
    pressWindow_ = pos();
}

void HostWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const QPoint moved = event->globalPosition().toPoint() - pressPosition_;
    // A movement of under 5 pixels (Manhattan length) still counts as a click, not a drag.
    if (!dragging_ && moved.manhattanLength() < 5) return;
    dragging_ = true;
    move(pressWindow_ + moved);
}

void HostWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (dragging_) {
        savePosition();
        return;
    }
    // A click without a drag opens the link of the entry shown, if it has one.
    if (shown_ && !shown_->link.empty() && openLink_) openLink_(shown_->link);
}

// The key carries the kind, so hosts of different kinds keep their own places.
std::string HostWindow::settingsKey() const { return "position." + kind_.toStdString(); }

void HostWindow::restorePosition() {
    const auto saved = hostSettings().value(settingsKey());
    // Only an object with numeric x and y is used; anything else falls back to the default corner.
    if (saved && saved->is_object() && saved->contains("x") && saved->contains("y") && (*saved)["x"].is_number() &&
        (*saved)["y"].is_number()) {
        std::vector<QRect> areas;
        // The primary screen goes first, so onScreen's fallback places the window on it.
        if (const QScreen* primary = QGuiApplication::primaryScreen()) areas.push_back(primary->availableGeometry());
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen != QGuiApplication::primaryScreen()) areas.push_back(screen->availableGeometry());
        }
        move(onScreen(QPoint((*saved)["x"].get<int>(), (*saved)["y"].get<int>()), size(), areas));
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // By default the window sits 24 pixels in from the top and right of the primary screen's
        // available area.
        move(area.right() - side - 24, area.top() + 24);
    }
}

QPoint HostWindow::onScreen(QPoint saved, QSize size, const std::vector<QRect>& areas) {
    if (areas.empty()) return saved;
    const QRect window(saved, size);
    // Where the person dragged it, partly over an edge, it stays: only a place on no screen at all moves.
    for (const QRect& area : areas) {
        // For example, a window whose right half sits past a screen's edge still intersects that
        // screen and keeps its place.
        if (area.intersects(window)) return saved;
    }
    const QRect& area = areas.front();
    // QRect's right() is one less than left plus width, hence the +1. For an area 1920 wide from 0
    // and a window 200 wide, x is clamped into 0...1720; std::max keeps the range valid when the
    // area is narrower than the window.
    const int x = std::clamp(saved.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    const int y = std::clamp(saved.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return {x, y};
}

// This is called only at the end of a drag, so clicks never write the settings file.
void HostWindow::savePosition() { hostSettings().setValue(settingsKey(), {{"x", pos().x()}, {"y", pos().y()}}); }

}  // namespace widgethost
