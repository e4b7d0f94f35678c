#pragma once

#include <QImage>
#include <QSizeF>
#include <memory>

#include "WorkerProtocol.h"
#include "core/Result.h"
#include "widgets/WidgetPlugin.h"

namespace widgethost {

// How long the host waits for a provider's answer before it takes the widget for hung.
inline constexpr double providerTimeoutSeconds = 10.0;

// Draws an entry at `size` points and `scale` pixels a point.
QImage renderEntry(const widgets::TimelineEntry& entry, QSizeF size, double scale);

// Asks the provider for a placeholder, a snapshot or a timeline on a worker thread and draws what it gives; an
// error when it gives nothing within `timeoutSeconds` (the work may still be running then, and keeps the
// provider alive until it ends).
core::Result<Answer> ask(const std::shared_ptr<widgets::TimelineProvider>& provider, const ParsedRequest& request,
                         double timeoutSeconds = providerTimeoutSeconds);

// The worker process: loads the plug-in, makes the provider of `kind` and answers the requests on stdin, one
// line each, until stdin closes. Returns the exit status.
int runWorker(const std::string& pluginFile, const std::string& kind);

}  // namespace widgethost
