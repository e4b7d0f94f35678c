/*
 * Hosts the onboarding pages in a page view controller and steps between them. The constructor
 * makes every page once and keeps them in `made_` until `embed` hands their ownership to the
 * pager, while `controllers_` keeps the order for index lookups. This controller acts as the
 * pager's data source and as each page's delegate. `showNextPage` past the last page leaves
 * onboarding by popping the navigation stack to its root.
 */
#include "onboarding/screens/OnboardingViewController.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

#include "onboarding/OnboardingModel.h"
#include "ui/Animator.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"

namespace onboarding {

QColor onboardingBackground() { return ui::rgb(0, 18, 41); }

OnboardingViewController::OnboardingViewController(PageFactory pages, std::function<int()> healthStatus) {
    // The pages are made once, with the pager.
    const int status = healthStatus ? healthStatus() : 0;
    for (const std::string& identifier : pageIdentifiers(status)) {
        // A page the factory cannot make is skipped, so indices count only the pages that exist.
        if (auto page = pages ? pages(QString::fromStdString(identifier)) : nullptr) {
            controllers_.push_back(page.get());
            made_.push_back(std::move(page));
        }
    }
}

OnboardingViewController::~OnboardingViewController() = default;

void OnboardingViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("onboardingView");
    root->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    setView(root);
    // Embedding happens as the view loads, so before then the pages exist but the pager does not
    // own them.
    embed(std::make_unique<PageViewController>());
}

void OnboardingViewController::viewDidLoad() {
    view()->setStyleSheet(QString("#onboardingView { background: %1; }").arg(onboardingBackground().name()));
    PageControlAppearance& look = PageControlAppearance::shared();
    look.pageIndicatorTintColor = Qt::lightGray;
    look.currentPageIndicatorTintColor = Qt::white;
    look.backgroundColor = Qt::transparent;
}

void OnboardingViewController::embed(std::unique_ptr<PageViewController> pager) {
    // A second embed, or an empty one, is ignored and the first pager stays.
    if (!pager || pageViewController_) return;
    pageViewController_ = static_cast<PageViewController*>(addChild(std::move(pager)));
    if (view()->layout()) view()->layout()->addWidget(pageViewController_->view());
    // `controllers_` keeps raw pointers to pages the pager now owns.
    pageViewController_->adoptPages(std::move(made_));
    made_.clear();
    for (ui::ViewController* page : controllers_) {
        // Without the delegate, the pages' Next buttons would not reach `showNextPage`.
        if (auto* controller = dynamic_cast<shell::OnboardingController*>(page)) controller->setOnboardDelegate(this);
    }
    if (!controllers_.empty()) {
        pageViewController_->setViewController(controllers_.front(), PageViewController::Direction::forward, true);
    }
    pageViewController_->setDataSource(this);
}

std::optional<std::size_t> OnboardingViewController::indexOf(ui::ViewController* page) const {
    const auto found = std::find(controllers_.begin(), controllers_.end(), page);
    if (found == controllers_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - controllers_.begin());
}

ui::ViewController* OnboardingViewController::pageBefore(PageViewController&, ui::ViewController* page) {
    const auto index = indexBefore(indexOf(page), controllers_.size());
    return index ? controllers_[*index] : nullptr;
}

ui::ViewController* OnboardingViewController::pageAfter(PageViewController&, ui::ViewController* page) {
    const auto index = indexAfter(indexOf(page), controllers_.size());
    return index ? controllers_[*index] : nullptr;
}

int OnboardingViewController::presentationCount(PageViewController&) { return static_cast<int>(controllers_.size()); }

int OnboardingViewController::presentationIndex(PageViewController& pager) {
    const auto shown = pager.viewControllers();
    if (shown.empty()) return 0;
    // A shown page not in the list reports position 0.
    return static_cast<int>(indexOf(shown.front()).value_or(0));
}

void OnboardingViewController::showNextPage() {
    if (pageViewController_) {
        const auto shown = pageViewController_->viewControllers();
        if (!shown.empty()) {
            // Example with three pages: on the second, `pageAfter` gives the third; on the third
            // it gives nothing, and control falls through to the exit below.
            if (ui::ViewController* next = pageAfter(*pageViewController_, shown.front())) {
                pageViewController_->setViewController(next, PageViewController::Direction::forward, true);
                return;
            }
        }
    }
    // Past the last page: the pages fade away and the navigation stack goes back to its root.
    ui::NavigationController* navigation = navigationController();
    // Outside a navigation stack, the last page's Next does nothing.
    if (navigation == nullptr) return;
    ui::addFadeTransition(navigation->view(), kFadeDuration, QStringLiteral("onboardingFade"));
    navigation->popToRootViewController(false);
}

}  // namespace onboarding
