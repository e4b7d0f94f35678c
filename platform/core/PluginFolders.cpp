#include "PluginFolders.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace core {

std::vector<std::filesystem::path> pluginFolders(const char* variable, const char* kind) {
    std::vector<std::filesystem::path> folders;
    if (const char* list = std::getenv(variable); list && *list) {
        const std::string text(list);
        std::size_t start = 0;
        while (start <= text.size()) {
            const auto end = std::min(text.find(':', start), text.size());
            if (end > start) folders.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        return folders;
    }
    std::filesystem::path program(".");
    if (QCoreApplication::instance()) program = QCoreApplication::applicationDirPath().toStdString();
    folders.push_back(program / ".." / "lib" / "plimset" / kind);
    return folders;
}

std::vector<std::filesystem::path> pluginFiles(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".so" && it->is_regular_file(error)) files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace core
