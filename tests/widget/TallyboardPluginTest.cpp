// The real plug-in, loaded through the host's loader as the host loads it: its timeline comes from the store in
// the data folder and its entry is drawn with the week's bars and today's count, in the theme of the shared suite.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "HungCall.h"
#include "PushUpWidgetView.h"
#include "TestEnvironment.h"
#include "WidgetRunner.h"
#include "core/Container.h"
#include "core/SettingsSuite.h"
#include "model/PushUp.h"
#include "model/PushUpsModel.h"
#include "store/Context.h"
#include "store/PersistentStore.h"
#include "support/DateHelpers.h"
#include "widgets/PluginLoader.h"

namespace {

// The plug-in keeps the real clock (its own copy of the platform): its "today" is the real one.
core::Date realNow() {
    return core::Date::fromSecondsSince1970(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void writeStore(const std::filesystem::path& file, int today, core::Date now) {
    auto opened = store::PersistentStore::open(PushUpsModel::shared(), file);
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto context = store::Context::make(std::move(opened.value()));
    context->performAndWait([&] {
        for (int i = 0; i < today; ++i) PushUp::insert(*context)->setTimeStamp(now.addingSeconds(-1.0 - i * 0.01));
        // A push-up of two weeks ago is not this week's.
        PushUp::insert(*context)->setTimeStamp(now.addingSeconds(-14 * 86400.0));
        ASSERT_TRUE(context->save());
    });
}

// A provider that hangs in its timeline until released; it answers with no entries once it wakes.
class HangingProvider final : public widgets::TimelineProvider {
public:
    explicit HangingProvider(std::shared_ptr<plimset::test::HungCall> call) : watch_(std::move(call)) {}
    std::shared_ptr<const widgets::TimelineEntry> placeholder(const widgets::TimelineContext&) override { return {}; }
    void getSnapshot(const widgets::TimelineContext&,
                     std::function<void(std::shared_ptr<const widgets::TimelineEntry>)> completion) override {
        completion({});
    }
    void getTimeline(const widgets::TimelineContext&, std::function<void(widgets::Timeline)> completion) override {
        watch_.hang();
        completion({});
    }

private:
    plimset::test::HungCall::Watch watch_;
};

// The host gives up on a provider that hangs, and the worker then drops it: the provider lives on until its call
// ends, so the call never runs on a freed provider.
TEST(WidgetRunner, AProviderThatHangsPastTheTimeOutOutlivesItsCall) {
    auto call = std::make_shared<plimset::test::HungCall>();
    std::shared_ptr<widgets::TimelineProvider> provider = std::make_shared<HangingProvider>(call);
    const auto answer = widgethost::ask(provider, {}, 0.0);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().localizedDescription.find("did not answer in time"), std::string::npos);
    provider.reset();
    EXPECT_FALSE(call->releaseAndWake());
}

bool isWhite(const QColor& color) { return color.red() > 235 && color.green() > 235 && color.blue() > 235; }

TEST(TallyboardPlugin, GivesATimelineFromTheStoreDrawnWithTheBarsAndTheCount) {
    auto loaded = widgets::loadPlugin(TALLYBOARD_PLUGIN);
    ASSERT_TRUE(loaded) << loaded.error().localizedDescription;
    const auto described = loaded.value()->plugin().widgets();
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described[0].kind, "PushUpWidget");
    EXPECT_EQ(described[0].displayName, "Daily Push-Ups");
    EXPECT_EQ(loaded.value()->plugin().makeProvider("OtherWidget"), nullptr);
    std::shared_ptr<widgets::TimelineProvider> provider = loaded.value()->plugin().makeProvider("PushUpWidget");
    ASSERT_NE(provider, nullptr);

    const core::Date now = realNow();
    // Near midnight the push-ups written "just now" could fall on yesterday.
    if (appCalendar().startOfDay(now.addingSeconds(-5)) != appCalendar().startOfDay(now.addingSeconds(30))) {
        GTEST_SKIP() << "too close to midnight";
    }
    writeStore(core::Container::groupFolder() / "SingleViewCoreData.sqlite", 12, now);
    core::SettingsSuite::group().setValue("themeColor", "orange");

    widgethost::ParsedRequest request;
    request.request = widgethost::Request::timeline;
    auto answer = widgethost::ask(provider, request);
    ASSERT_TRUE(answer) << answer.error().localizedDescription;
    ASSERT_EQ(answer.value().entries.size(), 1u);
    const auto& entry = answer.value().entries[0];
    EXPECT_EQ(entry.summary, "12 push-ups today");
    EXPECT_EQ(entry.link, "widget://stats");
    EXPECT_EQ(answer.value().policy.kind, widgets::ReloadPolicy::Kind::after);
    EXPECT_EQ(answer.value().policy.date, appCalendar().dateByAdding({.day = 1}, appCalendar().startOfDay(now)));

    // Where the parts are, by the same layout: today's bar fills its place, the other places hold a dot only.
    const QImage& image = entry.image;
    ASSERT_EQ(image.size(), QSize(170, 170));
    tallyboard::PushUpWidgetContent content;
    content.values = std::vector<double>(7, 0.0);
    content.labels = std::vector<std::string>(7, "x");
    const int today = weekdayPosition(now) - 1;
    content.values[std::size_t(today)] = 12;
    content.todayCount = 12;
    const auto layout = tallyboard::PushUpWidgetEntryView::layout(content, QRectF(0, 0, 170, 170));
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE("bar " + std::to_string(i));
        const QRectF cell = layout.cells[std::size_t(i)];
        const QPoint middle = cell.center().toPoint();
        const QPoint bottom(int(cell.center().x()), int(cell.bottom() - 3));
        EXPECT_TRUE(isWhite(image.pixelColor(bottom)));
        EXPECT_EQ(isWhite(image.pixelColor(middle)), i == today);
    }
    int whiteInCount = 0;
    const QRect count = layout.count.toAlignedRect();
    for (int y = count.top(); y <= count.bottom(); ++y) {
        for (int x = count.left(); x <= count.right(); ++x) whiteInCount += isWhite(image.pixelColor(x, y)) ? 1 : 0;
    }
    EXPECT_GT(whiteInCount, 60);
    // The theme of the shared suite: orange at the top.
    const QColor top = image.pixelColor(2, 1);
    EXPECT_NEAR(top.red(), 243, 3);
    EXPECT_NEAR(top.green(), 85, 3);
}

TEST(TallyboardPlugin, TheLoaderRefusesWhatIsNoWidgetPlugin) {
    plimset::test::TemporaryFolder folder("plimset-loader");
    const auto junk = folder.path() / "junk.so";
    std::ofstream(junk) << "not a library";
    struct Case {
        std::filesystem::path file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {folder.path() / "missing.so", "no plug-in file"},
        {junk, "is not a plug-in"},
        {STARTCUE_PLUGIN, "is not a widget plug-in of interface version 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const auto loaded = widgets::loadPlugin(c.file);
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().localizedDescription.find(c.message), std::string::npos)
            << loaded.error().localizedDescription;
    }
    EXPECT_EQ(widgets::pluginFiles({folder.path()}), std::vector<std::filesystem::path>{junk});
}

}  // namespace
