#pragma once

namespace core {

// Whether the process at the other end of the connected local socket `descriptor` runs as this user; false
// when that cannot be told (not a local socket, no credentials).
bool peerIsSameUser(long long descriptor);

}  // namespace core
