#pragma once

#include <memory>
#include <optional>

#include "store/Context.h"
#include "store/Object.h"

// The custom counter-button picture (one row). Touched only on the store context's queue.
class AppTheme : public store::Object {
public:
    static constexpr const char* entityName = "AppTheme";
    enum Attribute : std::size_t { kImage };

    static store::TypedFetchRequest<AppTheme> fetchRequest() { return {}; }
    static std::shared_ptr<AppTheme> insert(store::Context& context) { return context.insert<AppTheme>(); }

    std::optional<store::Blob> image() const;
    void setImage(std::optional<store::Blob> image);
};
