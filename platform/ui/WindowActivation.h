#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace ui {

// Brings a top-level window in front of the others with the keyboard focus: un-minimized, raised and activated.
// `activationToken` is the desktop's proof that a person asked for it (an X11 startup id or a Wayland activation
// token), empty when none came; under X11 without one the request carries the server's time now.
void bringWindowToFront(QWidget& window, const std::string& activationToken);

// The X server time a startup id carries ("..._TIME<number>"), none when it carries none.
std::optional<std::uint32_t> startupTimestamp(std::string_view startupId);
// The startup notification message that ends the launcher's feedback for `startupId` (without its final NUL).
std::string startupRemoveMessage(std::string_view startupId);

}  // namespace ui
