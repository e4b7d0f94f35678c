// A settings file's bytes: read into settings or refused with a reason; every value read then goes through
// each typed reader the app uses (as defaults of a suite whose file is never there, so nothing is written).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/SettingsSuite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto settings = core::SettingsSuite::parseFile(bytes, error);
    if (!settings) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (!settings->is_object()) std::abort();
    core::SettingsSuite suite(std::filesystem::path("/nonexistent/plimset-fuzz/settings.json"));
    suite.registerDefaults(*settings);
    for (const auto& item : settings->items()) {
        const std::string& key = item.key();
        (void)suite.stringValue(key);
        (void)suite.integerValue(key);
        (void)suite.boolValue(key);
        (void)suite.doubleValue(key);
        (void)suite.dataValue(key);
        (void)suite.stringArrayValue(key);
    }
    return 0;
}
