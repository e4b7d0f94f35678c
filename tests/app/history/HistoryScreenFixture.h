#pragma once

// A history screen on a workout store: shown in a navigation controller in a window, with the queues and events
// settled between steps.

#include <QCoreApplication>
#include <memory>

#include "../session/WorkoutStoreFixture.h"
#include "dispatch/Clock.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

class HistoryScreenFixture : public WorkoutStoreFixture {
protected:
    void TearDown() override {
        settle();
        ui::flushDeferredDeletes();
        window.reset();
        WorkoutStoreFixture::TearDown();
    }
    // Shows `root` in a navigation controller in a new window.
    void show(std::unique_ptr<ui::ViewController> root) {
        window = std::make_unique<ui::Window>();
        auto navigation = std::make_unique<ui::NavigationController>(std::move(root));
        navigation_ = navigation.get();
        window->setRootViewController(std::move(navigation));
        window->makeKeyAndVisible();
        settle();
    }
    virtual void settle() { dispatch::drain(); }

    std::unique_ptr<ui::Window> window;
    ui::NavigationController* navigation_ = nullptr;
};
