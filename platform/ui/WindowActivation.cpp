/*
 * Brings a window to the front across desktop platforms, and builds the X11 startup-notification
 * pieces this needs. `bringWindowToFront` goes through the toolkit first (un-minimize, show,
 * raise, activate). Under Wayland it first places the token in the environment. Under X11 it then
 * opens a second X connection. On that connection it sets the window's startup id and user time,
 * sends the active-window request, and ends the launcher's startup feedback. The timestamp comes
 * from the startup id when it carries one, otherwise from the server.
 */
#include "WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef PLIMSET_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace ui {

std::optional<std::uint32_t> startupTimestamp(std::string_view startupId) {
    // The last "_TIME" is used, so an id such as "a_TIME1_TIME42" yields 42; the digits are
    // everything after it.
    const auto at = startupId.rfind("_TIME");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = startupId.substr(at + 5);
    // More than ten digits could overflow the 64-bit sum, so such ids are refused before parsing.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Zero and anything beyond 32 bits are refused, as an X timestamp is 32 bits. For example,
    // "x_TIME4294967296" gives none.
    if (value == 0 || value > 0xffffffffu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::string startupRemoveMessage(std::string_view startupId) {
    std::string message = "remove: ID=";
    for (const char c : startupId) {
        if (c == ' ' || c == '"' || c == '\\') message.push_back('\\');
        message.push_back(c);
    }
    return message;
}

#ifdef PLIMSET_HAVE_XCB
namespace {

xcb_atom_t activationAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The X server's time now: a change of a property of a window of ours is reported with it.
xcb_timestamp_t activationServerTime(xcb_connection_t* connection, xcb_window_t window) {
    // Appending zero bytes changes nothing, yet the server still reports a PropertyNotify to the
    // helper window, which listens for property changes.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The high bit marks events that came through SendEvent and is masked off. Events of any
        // other kind are freed and skipped.
        const bool changed = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        const xcb_timestamp_t time = changed ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
        std::free(event);
        if (changed) return time;
    }
    // Reached only when the wait returns null, as on a broken connection.
    return XCB_CURRENT_TIME;
}

// The startup notification's "remove" message: the launcher's busy feedback for this start ends.
void sendStartupRemove(xcb_connection_t* connection, xcb_window_t root, xcb_window_t sender,
                       std::string_view startupId) {
    std::string message = startupRemoveMessage(startupId);
    // The NUL is sent too, so the receiver can tell where the message ends.
    message.push_back('\0');
    const xcb_atom_t begin = activationAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = activationAtom(connection, "_NET_STARTUP_INFO");
    // Each client message holds 20 bytes. A 30-byte message goes out as bytes 0–19 under the BEGIN
    // atom, then bytes 20–29, zero-padded by `event{}`, under the continuation atom.
    for (std::size_t at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.data() + at, std::min<std::size_t>(20, message.size() - at));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

// Asks the window manager, as the application (source 1), to activate `target` at `time`: with the time of the
// person's request the manager's focus-stealing prevention lets it through. On a connection of our own, so the
// toolkit's events stay where they are.
void activateOnX11(xcb_window_t target, const std::string& startupId) {
    // On failure nothing more happens; the toolkit's activation has already been requested.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const xcb_window_t helper = xcb_generate_id(connection);
    const std::uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // An unmapped 1×1 input-only window serves as the sender of the startup messages and as the
    // receiver of the timestamp's PropertyNotify.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, helper, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    const auto requested = startupTimestamp(startupId);
    // Falling back to the server's time makes the request as recent as possible when no id carried
    // a time.
    const xcb_timestamp_t time = requested ? *requested : activationServerTime(connection, helper);
    if (!startupId.empty()) {
        const xcb_atom_t property = activationAtom(connection, "_NET_STARTUP_ID");
        const xcb_atom_t utf8 = activationAtom(connection, "UTF8_STRING");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target, property, utf8, 8,
                            static_cast<std::uint32_t>(startupId.size()), startupId.data());
    }
    const xcb_atom_t userTime = activationAtom(connection, "_NET_WM_USER_TIME");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target, userTime, XCB_ATOM_CARDINAL, 32, 1, &time);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target;
    event.type = activationAtom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_NONE;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // The helper sends this before it is destroyed, since the messages name it as their window.
    if (!startupId.empty()) sendStartupRemove(connection, root, helper, startupId);
    xcb_destroy_window(connection, helper);
    xcb_flush(connection);
    xcb_disconnect(connection);
}

}  // namespace
#endif

void bringWindowToFront(QWidget& window, const std::string& activationToken) {
    const QString platform = QGuiApplication::platformName();
    // Wayland's compositor takes the token from the environment when the window asks to be activated.
    if (platform == QLatin1String("wayland") && !activationToken.empty()) {
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    }
    // Only the minimized bit is cleared. Maximized or full-screen states are kept, and active is
    // added.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
#ifdef PLIMSET_HAVE_XCB
    if (platform == QLatin1String("xcb")) {
        // The toolkit's own requests (map, raise) reach the server before ours.
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_flush(x11->connection());
        }
        activateOnX11(static_cast<xcb_window_t>(window.winId()), activationToken);
    }
#endif
}

}  // namespace ui
