#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace music {

// The desktop's handlers for URL schemes: whether an application takes a scheme and opening a URL with it.
class DesktopUrls {
public:
    virtual ~DesktopUrls() = default;
    // True when an installed application declares itself the handler of the URL's scheme
    // (x-scheme-handler/<scheme> in its desktop entry or in the user's MIME associations); for a file URL of a
    // folder, of folders (inode/directory: a file manager).
    virtual bool canOpen(const std::string& url) const = 0;
    // Hands the URL to the desktop; false when it could not be started.
    virtual bool open(const std::string& url) = 0;

    static DesktopUrls& shared();
};

// The real desktop: desktop entries under $XDG_DATA_HOME and $XDG_DATA_DIRS (applications/), and mimeapps.list
// under $XDG_CONFIG_HOME and those folders. Opening starts `xdg-open URL` (else `gio open URL`) without a shell;
// the launcher is replaceable (tests).
class FreedesktopUrls final : public DesktopUrls {
public:
    // Starts a program with arguments, detached; false when it could not be started.
    using Launcher = std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

    FreedesktopUrls();
    explicit FreedesktopUrls(Launcher launcher);

    bool canOpen(const std::string& url) const override;
    bool open(const std::string& url) override;

    // The scheme of a URL ("spotify" of "spotify://app"), lower-cased; empty when it has none.
    static std::string scheme(const std::string& url);
    // The folders searched, in order of precedence.
    static std::vector<std::filesystem::path> dataFolders();

private:
    Launcher launcher_;
};

}  // namespace music
