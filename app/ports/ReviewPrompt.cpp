/*
 * Holds the process-wide review prompt in a slot whose default does nothing, so callers may
 * request a review before the real prompt is installed.
 */
#include "ports/ReviewPrompt.h"

#include "ports/ServiceSlot.h"

namespace {

class NoReviewPrompt final : public ReviewPrompt {
public:
    void requestReview() override {}
};

ServiceSlot<ReviewPrompt>& reviewPromptSlot() {
    static ServiceSlot<ReviewPrompt> instance([] { return std::make_shared<NoReviewPrompt>(); });
    return instance;
}

}  // namespace

// Creates the default on this first read if nothing has been installed yet.
std::shared_ptr<ReviewPrompt> ReviewPrompt::shared() { return reviewPromptSlot().get(); }

std::shared_ptr<ReviewPrompt> ReviewPrompt::install(std::shared_ptr<ReviewPrompt> prompt) {
    return reviewPromptSlot().install(std::move(prompt));
}
