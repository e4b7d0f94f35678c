/*
 * Compares the peer's user id from SO_PEERCRED with this process's real user id; a failing query
 * gives false.
 */
#include "core/LocalPeer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace core {

bool peerIsSameUser(long long descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
}

}  // namespace core
