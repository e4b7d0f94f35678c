/*
 * Keeps the process-wide watch link in a slot whose default drops every message and context update
 * and inherits the wait methods' immediate false.
 */
#include "ports/Watch.h"

#include "ports/ServiceSlot.h"

namespace {

class NoWatch final : public Watch {
public:
    void send(WatchNetwork, nlohmann::json) override {}
    void updateApplicationContext(int, core::Date) override {}
};

ServiceSlot<Watch>& watchSlot() {
    static ServiceSlot<Watch> instance([] { return std::make_shared<NoWatch>(); });
    return instance;
}

}  // namespace

std::shared_ptr<Watch> Watch::shared() { return watchSlot().get(); }
// Returns the previous link, which is nullptr when the slot had not yet been read or filled.
std::shared_ptr<Watch> Watch::install(std::shared_ptr<Watch> watch) { return watchSlot().install(std::move(watch)); }
