// The program's scripts: any text gives commands or one error naming the file and line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/ScriptRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = shell::ScriptRunner::parse(text, "fuzz.script");
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        if (error->rfind("fuzz.script:", 0) != 0) std::abort();
    }
    return 0;
}
