#pragma once

#include <QColor>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "ui/ViewController.h"

class QStackedWidget;

namespace onboarding {

class PageViewController;

// Where the pages before and after a page are, and what the page indicator shows.
class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual ui::ViewController* pageBefore(PageViewController& pager, ui::ViewController* page) = 0;
    virtual ui::ViewController* pageAfter(PageViewController& pager, ui::ViewController* page) = 0;
    virtual int presentationCount(PageViewController& pager) = 0;
    virtual int presentationIndex(PageViewController& pager) = 0;
};

// How every page indicator looks; set once, before the pagers show.
struct PageControlAppearance {
    QColor pageIndicatorTintColor{Qt::lightGray};
    QColor currentPageIndicatorTintColor{Qt::white};
    QColor backgroundColor{Qt::transparent};
    static PageControlAppearance& shared();
};

// Shows one page at a time, with a row of dots for the pages under it. The person moves between pages by
// dragging across the page (or the arrow keys); the data source says which page comes before and after. The
// pager owns the pages it was given, shown or not; only the shown page is on screen.
class PageViewController : public ui::ViewController {
public:
    enum class Direction { forward, reverse };

    PageViewController();
    ~PageViewController() override;

    // Takes the pages; none is shown until `setViewController`. Returns them in order.
    std::vector<ui::ViewController*> adoptPages(std::vector<std::unique_ptr<ui::ViewController>> pages);
    // Shows `page`, one of the adopted pages; the completion runs once it shows.
    void setViewController(ui::ViewController* page, Direction direction, bool animated,
                           std::function<void()> completion = {});
    // The pages shown: the current one, or none.
    std::vector<ui::ViewController*> viewControllers() const;

    void setDataSource(PageViewControllerDataSource* dataSource);
    PageViewControllerDataSource* dataSource() const { return dataSource_; }

    // A person's move, as a drag to the left (forward) or to the right (reverse); false when there is no page
    // that way.
    bool moveForward();
    bool moveBack();
    // A click on the dots: page by page towards the page at `index`, as far as the data source goes.
    void moveTowards(int index);

    // The dots as they are drawn: how many and which one is current.
    int indicatorCount() const { return indicatorCount_; }
    int indicatorIndex() const { return indicatorIndex_; }

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    std::vector<ui::ViewController*> childrenForAppearance() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Indicator;
    void updateIndicator();

    QStackedWidget* stack_ = nullptr;
    Indicator* indicator_ = nullptr;
    ui::ViewController* current_ = nullptr;
    PageViewControllerDataSource* dataSource_ = nullptr;
    int indicatorCount_ = 0;
    int indicatorIndex_ = 0;
    int pressX_ = -1;
};

}  // namespace onboarding
