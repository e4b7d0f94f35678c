#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "onboarding/screens/PageViewController.h"
#include "shell/Onboarding.h"
#include "ui/ViewController.h"

class QWidget;

namespace onboarding {

// The background of the pager and its pages.
QColor onboardingBackground();

// The first-launch pages: welcome, how push-ups are counted (with the camera question) and, when health
// records exist on this machine, the Health page. Pushed over the tabs by the shell; after the last page the
// pages fade away over 0.5 s and the navigation stack goes back to its root. The page list is made once, when
// the pager is made; a page's identifier that its interface file cannot make is left out.
class OnboardingViewController : public ui::ViewController,
                                 public PageViewControllerDataSource,
                                 public shell::OnboardingSkippable {
public:
    static constexpr double kFadeDuration = 0.5;

    // Makes the page of a scene identifier (null when it cannot); the status of the health records
    // (`HealthKitSetupAssistant`'s, 0 "not available").
    using PageFactory = std::function<std::unique_ptr<ui::ViewController>(const QString& identifier)>;
    OnboardingViewController(PageFactory pages, std::function<int()> healthStatus);
    ~OnboardingViewController() override;

    // The pages in order (owned by the embedded page view controller once it is made).
    const std::vector<ui::ViewController*>& controllers() const { return controllers_; }
    PageViewController* pageViewController() const { return pageViewController_; }

    void viewDidLoad() override;
    // The embedded page view controller arrives: the pages get this pager as their delegate, the first page
    // shows, and this pager becomes its data source.
    void embed(std::unique_ptr<PageViewController> pager);

    // OnboardingSkippable.
    void showNextPage() override;

    // PageViewControllerDataSource.
    ui::ViewController* pageBefore(PageViewController& pager, ui::ViewController* page) override;
    ui::ViewController* pageAfter(PageViewController& pager, ui::ViewController* page) override;
    int presentationCount(PageViewController& pager) override;
    int presentationIndex(PageViewController& pager) override;

protected:
    void loadView() override;

private:
    std::optional<std::size_t> indexOf(ui::ViewController* page) const;

    std::vector<std::unique_ptr<ui::ViewController>> made_;  // until the page view controller takes them
    std::vector<ui::ViewController*> controllers_;
    PageViewController* pageViewController_ = nullptr;
};

}  // namespace onboarding
