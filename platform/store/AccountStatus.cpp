/*
 * Supplies the default account status provider, which answers `noAccount` at once on the caller's
 * thread, before `requestAccountStatus` returns, and never fails.
 */
#include "AccountStatus.h"

namespace store {
namespace {

class NoCloudAccount final : public AccountStatusProvider {
public:
    void requestAccountStatus(std::function<void(core::Result<int>)> completion) override {
        completion(core::Result<int>(static_cast<int>(AccountStatus::noAccount)));
    }
};

}  // namespace

std::shared_ptr<AccountStatusProvider> AccountStatusProvider::makeDefault() {
    return std::make_shared<NoCloudAccount>();
}

}  // namespace store
