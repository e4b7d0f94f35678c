#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {

// A failure as a value: where it comes from (domain and code), the texts a person may read, and any extra
// details. Layers return it in a result or hand it to a completion; nothing throws it.
struct Error {
    std::string domain;
    long long code = 0;
    std::string localizedDescription;
    std::optional<std::string> failureReason;
    std::vector<std::string> recoveryOptions;
    std::optional<std::string> recoverySuggestion;
    nlohmann::json userInfo = nlohmann::json::object();

    static Error make(std::string domain, long long code, std::string description) {
        Error error;
        error.domain = std::move(domain);
        error.code = code;
        error.localizedDescription = std::move(description);
        return error;
    }
};

}  // namespace core
