/*
 * Works out where plug-in libraries and the app program are found, looking at the environment
 * first and at the running program's folder after that. Colon-separated lists are split by the
 * same scan, which skips empty items. The program folder comes from Qt when an application object
 * exists and is "." otherwise, so these functions also work before one is created.
 */
#include "PluginFolders.h"

#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace core {

std::vector<std::filesystem::path> pluginFolders(const char* variable, const char* kind) {
    std::vector<std::filesystem::path> folders;
    if (const char* list = std::getenv(variable); list && *list) {
        const std::string text(list);
        std::size_t start = 0;
        // Uses <= so the text after the last colon is taken: "a::b" yields "a", skips the empty
        // middle item, yields "b", and then start passes the size, which ends the loop.
        while (start <= text.size()) {
            const auto end = std::min(text.find(':', start), text.size());
            if (end > start) folders.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        return folders;
    }
    std::filesystem::path program(".");
    if (QCoreApplication::instance()) program = QCoreApplication::applicationDirPath().toStdString();
    // For a program in /opt/p/bin this gives /opt/p/bin/../lib/plimset/<kind>, which is left as
    // written and not normalised.
    folders.push_back(program / ".." / "lib" / "plimset" / kind);
    return folders;
}

std::vector<std::filesystem::path> pluginFiles(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders) {
        std::error_code error;
        // The error-code form ends the scan of a missing or unreadable folder without throwing,
        // and the remaining folders are still scanned.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            // The entry's is_regular_file follows symbolic links, so a link to a library counts
            // too.
            if (it->path().extension() == ".so" && it->is_regular_file(error)) files.push_back(it->path());
        }
    }
    // Sorting across all folders gives a load order that does not depend on the order in which
    // directories are listed.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

bool isProgram(const std::filesystem::path& file) {
    std::error_code error;
    // access checks execute permission for the process's real user and group.
    return std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

Result<std::filesystem::path> findAppProgram(const std::filesystem::path& hostFolder, const char* overridden,
                                             const char* searchPath) {
    static constexpr const char* name = "plimset-pro";
    // An override is returned without any check, even when no file is there.
    if (overridden && *overridden) return std::filesystem::path(overridden);
    const std::filesystem::path beside = hostFolder / name;
    if (isProgram(beside)) return beside;
    // Normalised, so /b/bin/../app/plimset-pro becomes /b/app/plimset-pro and the error message
    // names a plain folder.
    const std::filesystem::path buildTree = (hostFolder / ".." / "app" / name).lexically_normal();
    if (isProgram(buildTree)) return buildTree;
    // A null search path acts as empty: the loop then checks nothing and the error follows.
    const std::string folders = searchPath ? searchPath : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const auto end = std::min(folders.find(':', start), folders.size());
        if (end > start) {
            const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
            if (isProgram(candidate)) return candidate;
        }
        start = end + 1;
    }
    std::string said = "cannot find the app: no ";
    said += name;
    said += " in ";
    said += hostFolder.string();
    said += ", in ";
    // The parent of the normalised build-tree path, which is the app folder that was searched.
    said += buildTree.parent_path().string();
    said += " or on the PATH (PLIMSET_PRO names the program to start)";
    return Error::make("core.programs", 1, std::move(said));
}

Result<std::filesystem::path> appProgram() {
    std::filesystem::path folder(".");
    if (QCoreApplication::instance()) folder = QCoreApplication::applicationDirPath().toStdString();
    return findAppProgram(folder, std::getenv("PLIMSET_PRO"), std::getenv("PATH"));
}

}  // namespace core
