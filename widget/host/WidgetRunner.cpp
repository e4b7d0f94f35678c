/*
 * Serves worker requests: the provider is called on a global dispatch queue, its entries are drawn
 * to images there, and the calling thread waits on a semaphore for the first result or the
 * time-out. runWorker loops over stdin lines, decoding each request, writing one encoded answer
 * line, and exiting with status 4 after a time-out.
 */
#include "WidgetRunner.h"

#include <QPainter>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "dispatch/Queue.h"
#include "dispatch/Semaphore.h"
#include "widgets/PluginLoader.h"

namespace widgethost {
namespace {

core::Error runnerError(long long code, const std::string& what) {
    return core::Error::make("widgethost.runner", code, what);
}

// Copies the entry's date, link and summary and draws it at the request's size and scale, in the
// field order of RenderedEntry.
RenderedEntry rendered(const widgets::TimelineEntry& entry, const ParsedRequest& request) {
    return {entry.date(), entry.widgetURL(), entry.summary(),
            renderEntry(entry, QSizeF(request.width, request.height), request.scale)};
}

}  // namespace

QImage renderEntry(const widgets::TimelineEntry& entry, QSizeF size, double scale) {
    // The pixel size rounds to the nearest whole pixel: 170 points at scale 1.5 give 255.0 + 0.5,
    // truncated to 255; at scale 1.25, 212.5 + 0.5 gives 213.
    QImage image(QSize(int(size.width() * scale + 0.5), int(size.height() * scale + 0.5)),
                 QImage::Format_ARGB32_Premultiplied);
    // Starting transparent leaves whatever the entry does not paint see-through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // After this scale the entry draws in points inside a rect of `size`, and the painter maps
    // them to pixels.
    painter.scale(scale, scale);
    entry.render(painter, QRectF(QPointF(0, 0), size));
    return image;
}

core::Result<Answer> ask(const std::shared_ptr<widgets::TimelineProvider>& provider, const ParsedRequest& request,
                         double timeoutSeconds) {
    // What the worker thread hands back; shared, since a hung provider may answer after the wait gave up.
    struct Box {
        std::mutex mutex;
        std::optional<core::Result<Answer>> answer;
    };
    auto box = std::make_shared<Box>();
    auto done = std::make_shared<dispatch::Semaphore>(0);
    // Every path below ends in finish: it keeps only the first result and signals the semaphore
    // once, outside the lock.
    const auto finish = [box, done](core::Result<Answer> answer) {
        {
            std::lock_guard lock(box->mutex);
            if (box->answer) return;  // a provider that answers twice is heard once
            box->answer = std::move(answer);
        }
        done->signal();
    };
    widgets::TimelineContext context;
    context.displaySize = QSizeF(request.width, request.height);
    context.isPreview = false;
    // The work holds the provider: one that hangs past the time-out is still alive when it wakes.
    dispatch::Queue::global(dispatch::QoS::userInitiated)->async([provider, request, context, finish] {
        switch (request.request) {
            case Request::placeholder: {
                auto entry = provider->placeholder(context);
                if (!entry) {
                    finish(runnerError(2, "the widget gave no placeholder"));
                    return;
                }
                finish(Answer{{rendered(*entry, request)}, widgets::ReloadPolicy::never()});
                return;
            }
            case Request::snapshot:
                provider->getSnapshot(context, [request, finish](std::shared_ptr<const widgets::TimelineEntry> entry) {
                    if (!entry) {
                        finish(runnerError(2, "the widget gave no snapshot"));
                        return;
                    }
                    finish(Answer{{rendered(*entry, request)}, widgets::ReloadPolicy::never()});
                });
                return;
            case Request::timeline:
                provider->getTimeline(context, [request, finish](widgets::Timeline timeline) {
                    Answer answer;
                    // Null entries are dropped; a timeline whose entries are all null counts as a
                    // timeline without entries.
                    for (const auto& entry : timeline.entries) {
                        if (entry) answer.entries.push_back(rendered(*entry, request));
                    }
                    if (answer.entries.empty()) {
                        finish(runnerError(2, "the widget gave a timeline without entries"));
                        return;
                    }
                    answer.policy = timeline.policy;
                    finish(std::move(answer));
                });
                return;
        }
    });
    // Code 1 of this domain marks the time-out; runWorker checks exactly that pair to exit.
    if (!done->wait(timeoutSeconds)) return runnerError(1, "the widget did not answer in time");
    std::lock_guard lock(box->mutex);
    // The semaphore is signalled only after the box was filled, so the optional holds a value
    // here.
    return std::move(*box->answer);
}

int runWorker(const std::string& pluginFile, const std::string& kind) {
    auto loaded = widgets::loadPlugin(pluginFile);
    if (!loaded) {
        std::fprintf(stderr, "plimset-widget-host: %s\n", loaded.error().localizedDescription.c_str());
        // Status 3 covers both a plug-in that cannot be loaded and one without this kind.
        return 3;
    }
    std::shared_ptr<widgets::TimelineProvider> provider = loaded.value()->plugin().makeProvider(kind);
    if (!provider) {
        std::fprintf(stderr, "plimset-widget-host: the plug-in has no widget %s\n", kind.c_str());
        return 3;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        auto request = decodeRequest(QByteArray::fromStdString(line));
        // A line that does not decode is answered with its protocol error, and the loop goes on to
        // the next line.
        const auto answer = request ? ask(provider, request.value()) : core::Result<Answer>(request.error());
        const QByteArray encoded = encodeAnswer(answer);
        std::fwrite(encoded.constData(), 1, std::size_t(encoded.size()), stdout);
        std::fflush(stdout);
        // A provider that hangs leaves a worker thread behind: the host replaces this process.
        if (!answer && answer.error().domain == "widgethost.runner" && answer.error().code == 1) return 4;
    }
    return 0;
}

}  // namespace widgethost
