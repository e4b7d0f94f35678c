// plimset-pro: the push-up counter.
#include "core/Container.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Plimset %s\ndata folder: %s\n", PLIMSET_VERSION, core::Container::dataFolder().c_str());
    return 0;
}
