/*
 * Derives a short class name from an object's dynamic type, demangled, without template arguments
 * or namespaces.
 */
#include "ScreenClass.h"

#include <cxxabi.h>

#include <QObject>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace shell {

QString screenClassName(const QObject* object) {
    if (!object) return {};
    const char* mangled = typeid(*object).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // For example, "ui::Box<int>" is cut at '<' to "ui::Box" and then after the last "::" to
    // "Box"; a failed demangle keeps the mangled name.
    if (const auto angle = name.indexOf(QLatin1Char('<')); angle >= 0) name.truncate(angle);
    if (const auto colons = name.lastIndexOf(QLatin1String("::")); colons >= 0) name = name.mid(colons + 2);
    return name;
}

}  // namespace shell
