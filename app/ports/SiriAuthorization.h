#pragma once

#include <memory>

// Asks for the voice assistant's permission and teaches it the workout vocabulary. The app installs the
// real handler; the built-in one does nothing.
class SiriAuthorization {
public:
    virtual ~SiriAuthorization() = default;
    virtual void requestSiriAuthorization() = 0;

    static std::shared_ptr<SiriAuthorization> shared();
    // Installs the handler in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<SiriAuthorization> install(std::shared_ptr<SiriAuthorization> handler);
};
