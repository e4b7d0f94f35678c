#pragma once

#include <QString>

#include "ports/ReviewPrompt.h"

namespace music {
class DesktopUrls;
}
namespace ui {
class ViewController;
}

namespace shell {

// The app's page where people review it: in the desktop's software centre (an appstream: link to the app's
// component) when an application handles that scheme, else the web page of the app's store entry at its
// review form.
QString reviewPageUrl(const music::DesktopUrls& urls);
// Opens the review page (the Settings screen's "rate" row); false when nothing could be started. The first
// says why over the screen in front when no program takes the page's link.
bool openReviewPage();
bool openReviewPage(music::DesktopUrls& urls);

// The review request as a small dialog of ours over the screen in front: "Enjoying Plimset?" with "Not Now"
// and "Rate Plimset", which opens the review page. Nothing shows when no screen is in front. Main thread.
class RatingPrompt final : public ReviewPrompt {
public:
    static constexpr const char* title = "Enjoying Plimset?";
    static constexpr const char* message =
        "If Plimset helps you keep going, a rating in your software centre helps others find it.";
    static constexpr const char* rateAction = "Rate Plimset";
    static constexpr const char* laterAction = "Not Now";
    static constexpr const char* reviewFailureTitle = "Cannot Open the Review Page";

    // The page opener (tests give their own URL handlers); the desktop's when not given.
    explicit RatingPrompt(music::DesktopUrls* urls = nullptr) : urls_(urls) {}
    void requestReview() override;
    // Presents the dialog from `from`; false when `from` already presents a screen.
    bool present(ui::ViewController& from);

private:
    music::DesktopUrls* urls_;
};

}  // namespace shell
