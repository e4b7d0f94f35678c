#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace backend {

// `bytes` bytes from the operating system's CSPRNG (OpenSSL), as URL-safe base64 without padding.
std::string randomToken(std::size_t bytes);
// SHA-256 of the text, in lower-case hex: what the database keeps of secrets and tokens.
std::string sha256Hex(std::string_view text);
// Compares without leaking where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace backend
