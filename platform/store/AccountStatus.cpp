#include "AccountStatus.h"

namespace store {
namespace {

class NoCloudAccount final : public AccountStatusProvider {
public:
    void requestAccountStatus(std::function<void(Result<int>)> completion) override {
        completion(Result<int>(static_cast<int>(AccountStatus::noAccount)));
    }
};

}  // namespace

std::shared_ptr<AccountStatusProvider> AccountStatusProvider::makeDefault() {
    return std::make_shared<NoCloudAccount>();
}

}  // namespace store
