#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/Result.h"

namespace cloud {

// Where the player's identity and the secrets the backend issued are kept, as small texts under a name
// ("player", "credential"). A desktop keeps them in its Secret Service, which outlives the data folder; without
// one they are private files of the data folder.
class CredentialStore {
public:
    static constexpr const char* kErrorDomain = "CredentialStore";

    virtual ~CredentialStore() = default;
    // The text under `name`; none when nothing is kept there; an error when the store cannot be read.
    virtual core::Result<std::optional<std::string>> read(const std::string& name) = 0;
    virtual core::Result<void> write(const std::string& name, const std::string& text) = 0;
    // Forgets `name`; nothing kept there is no error.
    virtual core::Result<void> remove(const std::string& name) = 0;

    // The store of this desktop user for the data folder's `folder`. `PLIMSET_CREDENTIALS` chooses: "file" the
    // private files in `folder`; "secret-service" the Secret Service alone (an error when none answers); unset,
    // the Secret Service when one answers, else the files. Texts kept in the files by an older version move to
    // the Secret Service once it has them.
    static std::shared_ptr<CredentialStore> forDesktop(const std::filesystem::path& folder);
};

// The private files `<folder>/<name>.json` (0600, in a folder made 0700).
class FileCredentialStore final : public CredentialStore {
public:
    explicit FileCredentialStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    core::Result<std::optional<std::string>> read(const std::string& name) override;
    core::Result<void> write(const std::string& name, const std::string& text) override;
    core::Result<void> remove(const std::string& name) override;

private:
    std::filesystem::path folder_;
};

// The desktop's Secret Service over QtKeychain: one item per name under the service "Plimset". Its calls
// block the caller until the service answers (they run on a thread of their own).
class SecretServiceCredentialStore final : public CredentialStore {
public:
    core::Result<std::optional<std::string>> read(const std::string& name) override;
    core::Result<void> write(const std::string& name, const std::string& text) override;
    core::Result<void> remove(const std::string& name) override;
};

}  // namespace cloud
