#include "ports/ReviewPrompt.h"

#include "ports/ServiceSlot.h"

namespace {

class NoReviewPrompt final : public ReviewPrompt {
public:
    void requestReview() override {}
};

ServiceSlot<ReviewPrompt>& slot() {
    static ServiceSlot<ReviewPrompt> instance([] { return std::make_shared<NoReviewPrompt>(); });
    return instance;
}

}  // namespace

std::shared_ptr<ReviewPrompt> ReviewPrompt::shared() { return slot().get(); }

std::shared_ptr<ReviewPrompt> ReviewPrompt::install(std::shared_ptr<ReviewPrompt> prompt) {
    return slot().install(std::move(prompt));
}
