#pragma once

#include <functional>
#include <memory>

#include "Error.h"

namespace store {

// The status of the user's cloud account, as the mirroring service reports it. Values above the known ones
// may come from newer services.
enum AccountStatus : int {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

// Asks for the cloud account status. The answer (a status value or an error) comes once, on any thread, or
// never.
class AccountStatusProvider {
public:
    virtual ~AccountStatusProvider() = default;
    virtual void requestAccountStatus(std::function<void(core::Result<int>)> completion) = 0;

    // This platform has no cloud account: the default provider answers `noAccount` at once.
    static std::shared_ptr<AccountStatusProvider> makeDefault();
};

}  // namespace store
