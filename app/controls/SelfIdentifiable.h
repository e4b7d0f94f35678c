#pragma once

#include <QString>
#include <string_view>

namespace shell {

// The unqualified name of a type as the compiler spells it: no namespace, no template arguments.
template <class T>
constexpr std::string_view typeName() {
    std::string_view f = __PRETTY_FUNCTION__;
    const auto begin = f.find("T = ") + 4;
    auto end = f.find_first_of(";]", begin);
    std::string_view name = f.substr(begin, end - begin);
    if (const auto angle = name.find('<'); angle != std::string_view::npos) name = name.substr(0, angle);
    if (const auto colons = name.rfind("::"); colons != std::string_view::npos) name = name.substr(colons + 2);
    return name;
}

// A class looked up by name (an entity, a scene of an interface file, a reusable cell, a view file) has one
// name: its own type name. Derive as `class PushUpSet : public SelfIdentifiable<PushUpSet>`.
template <class Derived>
struct SelfIdentifiable {
    static QString identifier() {
        constexpr std::string_view name = typeName<Derived>();
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
};

}  // namespace shell
