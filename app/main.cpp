// plimset-pro: the push-up counter.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string dataFolder() {
    if (const char* home = std::getenv("PLIMSET_HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        return std::string(xdg) + "/plimset";
    }
    return QDir::homePath().toStdString() + "/.local/share/plimset";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Plimset %s\ndata folder: %s\n", PLIMSET_VERSION, dataFolder().c_str());
    return 0;
}
