#pragma once

#include <QCheckBox>
#include <functional>
#include <map>
#include <optional>

#include "healthstore/HealthStore.h"
#include "ui/ViewController.h"

namespace health {

// The health records' permission sheet: one switch per type asked, to write and to read, "Turn On All",
// "Allow" and "Don't Allow". The answer goes out once; a sheet that goes away unanswered answers none.
class HealthPermissionViewController : public ui::ViewController {
public:
    using Answer = std::function<void(std::optional<healthstore::PermissionAnswer>)>;

    HealthPermissionViewController(healthstore::PermissionRequest request, std::string appName, Answer answer);
    ~HealthPermissionViewController() override;

    void allow();
    void dontAllow();
    void turnOnAll();

protected:
    void loadView() override;

private:
    void answer(std::optional<healthstore::PermissionAnswer> value);

    healthstore::PermissionRequest request_;
    std::string appName_;
    Answer answer_;
    std::map<healthstore::ObjectType, QCheckBox*> share_;
    std::map<healthstore::ObjectType, QCheckBox*> read_;
};

// Shows the sheet over the screen in front of the key window, on the main queue.
class HealthPermissionPrompt final : public healthstore::PermissionPrompt {
public:
    void ask(const healthstore::PermissionRequest& request,
             std::function<void(std::optional<healthstore::PermissionAnswer>)> answer) override;
};

}  // namespace health
