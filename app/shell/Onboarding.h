#pragma once

#include <QObject>
#include <QPointer>

namespace shell {

// The onboarding pager as its pages see it: the one step forward. A page calls it when it is done (its button,
// an answered permission); past the last page the onboarding ends.
class OnboardingSkippable {
public:
    virtual ~OnboardingSkippable() = default;
    virtual void showNextPage() = 0;
};

// A page of the onboarding pager. The pager sets itself as the page's delegate; the page holds it weakly, so a
// page whose pager has gone does nothing when it is done. Pages live in different subsystems and meet the pager
// only through these two interfaces.
class OnboardingController {
public:
    virtual ~OnboardingController() = default;

    // The pager, or null when none is set or it has gone.
    OnboardingSkippable* onboardDelegate() const { return delegateObject_ ? delegate_ : nullptr; }
    // `delegate` must be a QObject (the pager is a screen) for the page to notice that it went.
    void setOnboardDelegate(OnboardingSkippable* delegate) {
        delegate_ = delegate;
        delegateObject_ = dynamic_cast<QObject*>(delegate);
    }

private:
    OnboardingSkippable* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
};

}  // namespace shell
