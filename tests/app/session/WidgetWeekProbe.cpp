// The widget's week as the widget reads it, for a test that runs beside the app's own store code: a module that
// links the widget's code (which compiles the app's entities again) and keeps it to itself, as the plug-in does,
// so the test program's copies of the same classes never meet the widget's. The test opens it with dlopen and
// asks through one C function.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SimpleEntry.h"
#include "WidgetQueryService.h"
#include "WidgetStore.h"
#include "core/Locale.h"
#include "core/TimeZone.h"

namespace {

std::mutex& probeMutex() {
    static std::mutex mutex;
    return mutex;
}

// The widget's stack stays open across the app's launches, as the widget's process does; a new file gets a new one.
std::unique_ptr<tallyboard::UpdatedCoreDataStack>& probeStack() {
    static std::unique_ptr<tallyboard::UpdatedCoreDataStack> stack;
    return stack;
}

}  // namespace

// The bars of the widget's week for `secondsSince2001`, read from the store file in the time zone and locale given:
// the number of bars written to `bars` (at most `capacity`), or -1 when the store could not be read.
extern "C" __attribute__((visibility("default"))) int plimsetWidgetWeek(const char* storeFile, double secondsSince2001,
                                                                        const char* zone, const char* locale, int* bars,
                                                                        int capacity) {
    std::lock_guard lock(probeMutex());
    core::setCurrentTimeZone(std::string(zone));
    core::setCurrentLocale(std::string(locale));
    auto& stack = probeStack();
    const std::filesystem::path file(storeFile);
    if (!stack || stack->storeFile() != file) {
        stack.reset();
        stack = std::make_unique<tallyboard::UpdatedCoreDataStack>(tallyboard::UpdatedCoreDataStack::Options{file, {}});
    }
    const core::Date date = core::Date::fromSecondsSince2001(secondsSince2001);
    std::optional<std::vector<tallyboard::PushUpValue>> read;
    tallyboard::WidgetQueryService::fetchPushUps(*stack, date,
                                                 [&](core::Result<std::vector<tallyboard::PushUpValue>> r) {
                                                     if (r) read = std::move(r.value());
                                                 });
    if (!read) return -1;
    const tallyboard::SimpleEntry entry{std::move(*read), date, nullptr};
    const tallyboard::ChartData chart = entry.weekChartData();
    const auto& points = chart.points();
    const int count = std::min(capacity, static_cast<int>(points.size()));
    for (int i = 0; i < count; ++i) bars[i] = static_cast<int>(points[static_cast<std::size_t>(i)].second);
    return count;
}

// Closes the widget's stack (the test's end).
extern "C" __attribute__((visibility("default"))) void plimsetWidgetClose() {
    std::lock_guard lock(probeMutex());
    probeStack().reset();
}
