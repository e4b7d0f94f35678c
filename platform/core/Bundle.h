#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace core {

// What a program tells about itself (its information dictionary) and where its resources lie.
//
// Information keys of the main bundle, set at build time: "displayName" ("Plimset"), "shortVersion" (the
// project version, such as "1.0.0"), "identifier" (the reverse-DNS bundle identifier) and "buildNumber".
//
// The main bundle's resources folder is $PLIMSET_RESOURCES when set, else the source tree's resources folder
// when it exists, else ../share/plimset/resources beside the executable.
class Bundle {
public:
    static const Bundle& main();

    // A bundle with the given information and resources folder (an empty folder: the main bundle's).
    explicit Bundle(nlohmann::json info, std::filesystem::path resourcesFolder = {});

    const nlohmann::json& info() const { return info_; }
    // The information value under the key when it is text; none when missing or of another type.
    std::optional<std::string> infoString(const std::string& key) const;

    std::optional<std::string> displayName() const { return infoString("displayName"); }
    std::optional<std::string> shortVersion() const { return infoString("shortVersion"); }
    std::optional<std::string> identifier() const { return infoString("identifier"); }
    std::optional<std::string> buildNumber() const { return infoString("buildNumber"); }

    std::filesystem::path resourcesFolder() const;
    // The resource file `name` + "." + `type` (just `name` when the type is empty), looked for in
    // `subfolder` of the resources folder, else anywhere below it (the first in path order); none when no
    // such regular file exists.
    std::optional<std::filesystem::path> path(const std::string& name, const std::string& type = {},
                                              const std::filesystem::path& subfolder = {}) const;

private:
    nlohmann::json info_;
    std::filesystem::path resourcesFolder_;
};

}  // namespace core
