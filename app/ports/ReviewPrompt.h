#pragma once

#include <memory>

// The system's request for an app-store review. The program installs the real prompt (shell::RatingPrompt); the
// built-in one shows nothing.
class ReviewPrompt {
public:
    virtual ~ReviewPrompt() = default;
    virtual void requestReview() = 0;

    static std::shared_ptr<ReviewPrompt> shared();
    // Installs the prompt in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<ReviewPrompt> install(std::shared_ptr<ReviewPrompt> prompt);
};
