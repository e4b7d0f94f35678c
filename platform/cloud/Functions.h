#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/Error.h"
#include "core/Result.h"

namespace cloud {

// The errors of the backend's callable functions: domain `kFunctionsErrorDomain`, code the status number the
// backend gives (3 invalid argument, 5 not found, 7 permission denied, 13 internal, 16 unauthenticated), or
// one of the client's own codes below.
inline constexpr const char* kFunctionsErrorDomain = "BackendFunctions";
enum FunctionsCode : long long {
    invalidArgument = 3,
    notFound = 5,
    permissionDenied = 7,
    internal = 13,
    unavailable = 14,  // no answer: the network, a time-out, a reply that is not the protocol's
    unauthenticated = 16,
};

core::Error functionsError(long long code, std::string message);

// A call's outcome: the reply's result value (any JSON value), or the error.
using CallResult = core::Result<nlohmann::json>;
using CallCompletion = std::function<void(const CallResult&)>;

// The backend's callable functions: one function called by name with one argument (null for none).
class Functions {
public:
    virtual ~Functions() = default;
    // May be called from any thread; the completion runs once, on the main queue.
    virtual void call(const std::string& name, const nlohmann::json& data, CallCompletion completion) = 0;
};

}  // namespace cloud
