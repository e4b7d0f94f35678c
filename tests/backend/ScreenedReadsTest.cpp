// The program's reads of the HTTP library's connections (ScreenedReads.h), in the test's own process: a read of a
// registered socket passes its reader, and one with a flag that would hand the screen bytes it is handed again (a
// peek) or bytes from beside the stream is refused and never reaches the screen.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ScreenedReads.h"

namespace backend {
namespace {

// Hands on what the client sent, and counts the reads it was asked for.
struct CountingReader final : ScreenedReader {
    int reads = 0;
    ssize_t read(char* buffer, std::size_t length, ReadClient readClient, void* context, Outcome&) override {
        ++reads;
        return readClient(context, buffer, length);
    }
    std::size_t pending() const override { return 0; }
};

class ScreenedReads : public ::testing::Test {
protected:
    ScreenedReads() {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
        screenSocketReads(ends_[0], &reader_);
    }
    ~ScreenedReads() override {
        screenSocketReads(ends_[0], nullptr);
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    int ends_[2] = {-1, -1};
    CountingReader reader_;
};

TEST_F(ScreenedReads, AReadThatWouldSeeBytesTwiceIsRefusedBeforeTheScreen) {
    ASSERT_EQ(::send(ends_[1], "abcdef", 6, 0), 6);
    char buffer[8] = {};
    const int refused[] = {MSG_PEEK, MSG_PEEK | MSG_DONTWAIT, MSG_OOB, MSG_TRUNC, MSG_ERRQUEUE};
    for (const int flags : refused) {
        SCOPED_TRACE(flags);
        errno = 0;
        EXPECT_EQ(::recv(ends_[0], buffer, 3, flags), -1);
        EXPECT_EQ(errno, EOPNOTSUPP);
    }
    EXPECT_EQ(reader_.reads, 0);
    // Flags that only change how long a read waits pass the screen, and every byte is read once.
    EXPECT_EQ(::recv(ends_[0], buffer, 3, MSG_DONTWAIT), 3);
    EXPECT_EQ(::recv(ends_[0], buffer + 3, 3, MSG_WAITALL | MSG_DONTWAIT), 3);
    EXPECT_EQ(std::string(buffer), "abcdef");
    EXPECT_EQ(reader_.reads, 2);
}

TEST_F(ScreenedReads, ASocketNotRegisteredIsReadPlainly) {
    screenSocketReads(ends_[0], nullptr);
    ASSERT_EQ(::send(ends_[1], "abc", 3, 0), 3);
    char buffer[4] = {};
    EXPECT_EQ(::recv(ends_[0], buffer, 3, MSG_PEEK), 3);
    EXPECT_EQ(::recv(ends_[0], buffer, 3, 0), 3);
    EXPECT_EQ(std::string(buffer), "abc");
    EXPECT_EQ(reader_.reads, 0);
}

}  // namespace
}  // namespace backend
