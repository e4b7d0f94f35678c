#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "camera/CameraAccess.h"
#include "core/Container.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"

using camera::CameraAccess;
using Status = CameraAccess::Status;

namespace {

// Each test starts with a camera present, nothing decided, no prompt; and leaves it so.
class CameraAccessTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        CameraAccess::setPrompt({});
        CameraAccess::setCameraPresence([] { return true; });
        CameraAccess::reset();
        dispatch::drain();
    }

    // The answer of one request, once the queues have run.
    static std::optional<bool> request() {
        auto answer = std::make_shared<std::optional<bool>>();
        CameraAccess::requestAccess([answer](bool granted) { *answer = granted; });
        dispatch::drain();
        return *answer;
    }

    static std::filesystem::path keptFile() { return core::Container::dataFolder() / "settings" / "camera.json"; }
};

// A prompt that holds the question until the test answers it.
struct HeldPrompt {
    int asked = 0;
    std::function<void(bool)> decide;
    CameraAccess::Prompt prompt() {
        return [this](std::function<void(bool)> d) {
            EXPECT_TRUE(dispatch::isMainThread());
            ++asked;
            decide = std::move(d);
        };
    }
};

}  // namespace

TEST_F(CameraAccessTest, ThePromptDecidesOnceAndTheDecisionIsKeptAcrossLaunches) {
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        CameraAccess::reset();
        HeldPrompt held;
        CameraAccess::setPrompt(held.prompt());
        EXPECT_EQ(CameraAccess::status(), Status::notDetermined);

        // Two requests while the question is up: one prompt, one answer for both.
        std::vector<bool> answers;
        std::mutex mutex;
        for (int i = 0; i < 2; ++i) {
            CameraAccess::requestAccess([&](bool g) {
                std::lock_guard lock(mutex);
                answers.push_back(g);
            });
        }
        dispatch::drain();
        ASSERT_EQ(held.asked, 1);
        EXPECT_TRUE(answers.empty());
        held.decide(granted);
        held.decide(!granted);  // a second answer changes nothing
        dispatch::drain();
        EXPECT_EQ(answers, (std::vector<bool>{granted, granted}));
        const Status decided = granted ? Status::authorized : Status::denied;
        EXPECT_EQ(CameraAccess::status(), decided);

        // Later requests are answered without asking.
        EXPECT_EQ(request(), granted);
        EXPECT_EQ(held.asked, 1);

        // What a new launch reads: the file in the data folder.
        std::ifstream in(keptFile());
        const std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(kept.find(granted ? "authorized" : "denied"), std::string::npos) << kept;
    }
}

TEST_F(CameraAccessTest, ResetForgetsTheDecisionAndAsksAgain) {
    HeldPrompt held;
    CameraAccess::setPrompt(held.prompt());
    CameraAccess::setDecision(false);
    EXPECT_EQ(CameraAccess::status(), Status::denied);
    EXPECT_EQ(request(), false);
    EXPECT_EQ(held.asked, 0);

    CameraAccess::reset();
    EXPECT_EQ(CameraAccess::status(), Status::notDetermined);
    EXPECT_EQ(request(), std::nullopt);  // waits for the person
    EXPECT_EQ(held.asked, 1);
    held.decide(true);
    dispatch::drain();
    EXPECT_EQ(CameraAccess::status(), Status::authorized);
}

TEST_F(CameraAccessTest, AMachineWithoutACameraIsRestrictedWhateverWasDecided) {
    HeldPrompt held;
    CameraAccess::setPrompt(held.prompt());
    CameraAccess::setDecision(true);
    CameraAccess::setCameraPresence([] { return false; });
    EXPECT_FALSE(CameraAccess::hasCamera());
    EXPECT_EQ(CameraAccess::status(), Status::restricted);
    EXPECT_EQ(request(), false);
    EXPECT_EQ(held.asked, 0);
    // The camera comes back: the kept decision holds again.
    CameraAccess::setCameraPresence([] { return true; });
    EXPECT_EQ(CameraAccess::status(), Status::authorized);
}

TEST_F(CameraAccessTest, WithoutAPromptARequestIsGrantedAndAStatusSetForTheProcessWins) {
    EXPECT_EQ(request(), true);
    EXPECT_EQ(CameraAccess::status(), Status::authorized);

    const struct {
        Status set;
        bool granted;
    } cases[] = {{Status::denied, false}, {Status::restricted, false}, {Status::authorized, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(camera::statusName(c.set));
        CameraAccess::setStatus(c.set);
        EXPECT_EQ(CameraAccess::status(), c.set);
        EXPECT_EQ(request(), c.granted);
    }
    // Set for the process only: after a reset nothing of it is kept.
    CameraAccess::reset();
    EXPECT_EQ(CameraAccess::status(), Status::notDetermined);
}

TEST_F(CameraAccessTest, AnUnreadableKeptDecisionAsksAgain) {
    std::filesystem::create_directories(keptFile().parent_path());
    std::ofstream(keptFile()) << R"({"cameraAccess": "maybe"})";
    EXPECT_EQ(CameraAccess::status(), Status::notDetermined);
    std::ofstream(keptFile()) << "not json";
    EXPECT_EQ(CameraAccess::status(), Status::notDetermined);
}

TEST_F(CameraAccessTest, TheAnswerComesOnAGlobalQueue) {
    CameraAccess::setStatus(Status::authorized);
    std::atomic<bool> onMain{true};
    std::atomic<bool> answered{false};
    CameraAccess::requestAccess([&](bool) {
        onMain = dispatch::isMainThread();
        answered = true;
    });
    dispatch::drain();
    EXPECT_TRUE(answered.load());
    EXPECT_FALSE(onMain.load());
}

// A question that went away without an answer (the prompt says it is no longer shown) leaves nobody waiting
// for good: the next request asks again, and its answer reaches every request still waiting.
TEST_F(CameraAccessTest, ARequestThatFindsTheQuestionGoneAsksAgain) {
    HeldPrompt held;
    bool shown = true;
    CameraAccess::setPrompt(held.prompt(), [&shown] { return shown; });
    std::vector<bool> answers;
    std::mutex mutex;
    const auto ask = [&] {
        CameraAccess::requestAccess([&](bool g) {
            std::lock_guard lock(mutex);
            answers.push_back(g);
        });
        dispatch::drain();
    };
    ask();
    ASSERT_EQ(held.asked, 1);
    ask();
    EXPECT_EQ(held.asked, 1) << "the question is still up: its one answer is shared";

    shown = false;  // taken away with the screen under it, unanswered
    auto stale = std::move(held.decide);
    ask();
    EXPECT_EQ(held.asked, 2) << "asked again";
    EXPECT_TRUE(answers.empty());
    shown = true;
    held.decide(true);
    dispatch::drain();
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(CameraAccess::status(), Status::authorized);
    stale(false);  // the old question's late answer changes nothing
    dispatch::drain();
    EXPECT_EQ(CameraAccess::status(), Status::authorized);
}

// Before the prompt has run, a question not yet shown is not a question gone: no second prompt.
TEST_F(CameraAccessTest, RequestsBeforeThePromptRanShareItsQuestion) {
    HeldPrompt held;
    CameraAccess::setPrompt(held.prompt(), [] { return false; });
    CameraAccess::requestAccess([](bool) {});
    CameraAccess::requestAccess([](bool) {});
    dispatch::drain();
    EXPECT_EQ(held.asked, 1);
    held.decide(false);
    dispatch::drain();
}
