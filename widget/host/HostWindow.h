#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WorkerProtocol.h"
#include "core/Calendar.h"
#include "core/Result.h"

namespace widgethost {

// Runs one widget's provider in a worker process (this program with --worker), so that a plug-in that crashes or
// hangs takes only that process down. One request at a time; a request made while one runs is made again once
// it is answered. A worker that does not answer within the time-out is ended and started again on the next
// request.
class WorkerClient : public QObject {
public:
    using Done = std::function<void(core::Result<Answer>)>;
    static constexpr double answerTimeoutSeconds = 15.0;

    WorkerClient(QString program, QString pluginFile, QString kind, QObject* parent = nullptr);
    ~WorkerClient() override;

    void request(Request request, QSizeF size, double scale, Done done);

private:
    void start();
    void readAnswer();
    void fail(const std::string& what);
    void finish(core::Result<Answer> answer);

    QString program_;
    QString pluginFile_;
    QString kind_;
    QProcess* process_ = nullptr;
    QByteArray buffer_;
    std::optional<Done> pending_;
    std::optional<std::function<void()>> again_;
    int generation_ = 0;
};

// The widget on the desktop: a small frameless window kept below other windows that shows the current entry of
// its widget, can be dragged (its place is remembered), and opens the entry's link in the app when clicked. It
// reloads at the time its timeline asks (on the wall clock: a machine that slept past that time reloads on the
// next check) and whenever `reload` is called; when the widget fails it keeps the last entry and says so.
class HostWindow : public QWidget {
public:
    static constexpr int side = 170;
    static constexpr double cornerRadius = 22.0;
    static constexpr double retrySeconds = 60.0;
    // A timeline never makes the host ask again sooner than this after the request that gave it, but for the
    // start of a day still to come, which is kept to the second (a widget that shows the day changes with it).
    static constexpr double minimumReloadSeconds = 60.0;
    // Timers run on a clock that stops while the machine sleeps; the wall clock is compared this often.
    static constexpr double wallClockCheckSeconds = 30.0;

    // When a timeline asked for at `askedAt` is to be reloaded: its policy's date (the last entry's for
    // `atEnd`), never sooner than `minimumReloadSeconds` after `askedAt` unless that date is the start of a day
    // in `calendar` later than `askedAt`; none for `never`.
    static std::optional<core::Date> reloadDate(const Answer& answer, core::Date askedAt,
                                                const core::Calendar& calendar = core::Calendar::current());

    HostWindow(QString program, QString pluginFile, QString kind, bool printEntries);

    // Where a window of `size` saved at `saved` shows on the screens whose available areas are `areas` (the
    // primary first): where it was when it shows on one of them, even in part; else (its screen is gone) moved
    // the least onto the primary screen. No areas: `saved`.
    static QPoint onScreen(QPoint saved, QSize size, const std::vector<QRect>& areas);

    // Draws an entry's picture in the window's shape: corners rounded, and a faint light edge that keeps the dark
    // end of a gradient apart from a dark desktop.
    static void paintEntry(QPainter& painter, const QRectF& frame, const QImage& entry);

    void reload();
    // Reloads now when the wall clock has passed the timed reload's date (after a resume, the clock set on).
    void checkWallClock();
    // The timeline requests made so far.
    int reloadCount() const { return reloadCount_; }
    // The link opener (by default: the app, `plimset-pro LINK`).
    void setOpenLink(std::function<void(const std::string&)> open) { openLink_ = std::move(open); }
    const QString& status() const { return status_; }
    // The summary of the entry shown; empty before the first.
    std::string shownSummary() const { return shown_ ? shown_->summary : std::string(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showAnswer(const Answer& answer);
    void showEntry(std::size_t index);
    void scheduleReload(core::Date at);
    void armWallClockCheck();
    void restorePosition();
    void savePosition();
    std::string settingsKey() const;

    WorkerClient* worker_;
    QString kind_;
    bool printEntries_;
    Answer answer_;
    std::optional<RenderedEntry> shown_;
    QString status_;
    std::optional<core::Date> reloadAt_;
    int reloadGeneration_ = 0;
    int entryGeneration_ = 0;
    int reloadCount_ = 0;
    QPoint pressPosition_;
    QPoint pressWindow_;
    bool dragging_ = false;
    bool pressed_ = false;
    std::function<void(const std::string&)> openLink_;
};

// The app's program, for opening links: PLIMSET_PRO, else plimset-pro beside this program, else in the build
// tree's app folder, else on the PATH; an error saying where it looked when there is none.
core::Result<QString> appProgram();

}  // namespace widgethost
