// The app's reload requests reach the widget host over the data folder's socket; requests within a moment make
// one reload, and anything else on the socket is refused.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <cstring>
#include <functional>
#include <string>

#include "EventLoop.h"
#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "widgets/ReloadChannel.h"

namespace {

void sendRaw(const std::filesystem::path& path, const std::string& bytes) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(WidgetReloadChannel, RequestsInAMomentMakeOneReloadAndOtherMessagesAreRefused) {
    plimset::test::TemporaryFolder folder("plimset-reload");
    const auto path = folder.path() / "widgets.sock";
    EXPECT_FALSE(widgets::requestReloadAllTimelines(path));  // nobody listens yet

    int reloads = 0;
    widgets::ReloadListener listener([&] { ++reloads; });
    ASSERT_TRUE(listener.listen(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(widgets::requestReloadAllTimelines(path));
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return listener.requestCount() == 3; }));
    EXPECT_EQ(reloads, 0);
    dispatch::manualClock().advance(widgets::ReloadListener::coalesceSeconds);
    EXPECT_EQ(reloads, 1);

    // Later requests make a reload of their own.
    EXPECT_TRUE(widgets::requestReloadAllTimelines(path));
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return listener.requestCount() == 4; }));
    dispatch::manualClock().advance(widgets::ReloadListener::coalesceSeconds);
    EXPECT_EQ(reloads, 2);

    // Anything but the one message, and a line longer than the bound, is refused and reloads nothing.
    sendRaw(path, "rm -rf /\n");
    sendRaw(path, std::string(1000, 'x'));
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return listener.refusedCount() == 2; }));
    dispatch::manualClock().advance(1.0);
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(listener.requestCount(), 4);

    // A second host on the same folder is refused.
    widgets::ReloadListener second([] {});
    EXPECT_FALSE(second.listen(path));
}

}  // namespace
