#pragma once

#include <string>

#include "core/Error.h"
#include "core/Result.h"

namespace store {

// The store reports its expected failures (opening, migrating, fetching, saving) as `core::Error` values in a
// `core::Result`. The domain tells where one comes from: `errorDomain` for the store's own checks (the code is
// an ErrorCode), `sqliteErrorDomain` for the database engine (the code is the engine's extended result code).
// The description is one readable line; userInfo may carry "path", the store file.
inline constexpr const char* errorDomain = "store";
inline constexpr const char* sqliteErrorDomain = "store.sqlite";

enum ErrorCode : int {
    notLoaded = 1,   // the store file could not be opened; nothing can be read or written this session
    readOnly = 2,    // the store was opened read-only
    newerFile = 3,   // a file written by a newer schema that lacks what this version needs (refused, untouched)
    badFile = 4,     // the file is not a store of this model
    objectGone = 5,  // a relationship read from the file names a row that is no longer there
};

inline core::Error makeError(ErrorCode code, std::string description) {
    core::Error error = core::Error::make(errorDomain, code, std::move(description));
    return error;
}

}  // namespace store
