// The reads the HTTP library makes of its connections, through the layer's screen (ScreenedReads.h). This file
// defines `recv`, `gnutls_record_recv` and `gnutls_record_check_pending` for the whole program, so it includes no
// header that declares `recv` as an inline function of its own (<sys/socket.h> under _FORTIFY_SOURCE), and it is
// compiled on its own in a unity build. It is linked into the server program itself (not its library), so that a
// program that leaves it out serves with its reads unscreened, and the server's check at start (HttpServer) sees it.
#include <dlfcn.h>
#include <gnutls/gnutls.h>

#include <cerrno>
#include <cstring>

#include "ScreenedReads.h"

namespace backend {
namespace {

// The definition the program's own one stands in front of.
template <typename Function>
Function following(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    Function function = nullptr;
    static_assert(sizeof function == sizeof found);
    std::memcpy(&function, &found, sizeof function);
    return function;
}

using Recv = ssize_t (*)(int, void*, size_t, int);
using RecordRecv = ssize_t (*)(gnutls_session_t, void*, size_t);
using CheckPending = size_t (*)(gnutls_session_t);

// The flags a screened read may carry: they change how long it waits, not which bytes it takes. Any other (a peek
// would hand the screen bytes it is handed again by the next read, out-of-band data bytes from beside the stream) is
// refused on a screened connection, and the screen never sees it.
constexpr int kPlainFlags =
    0x40 /* MSG_DONTWAIT */ | 0x100 /* MSG_WAITALL */ | 0x4000 /* MSG_NOSIGNAL */ | 0x40000000 /* MSG_CMSG_CLOEXEC */;

}  // namespace
}  // namespace backend

extern "C" {

__attribute__((visibility("default"))) ssize_t recv(int fd, void* buffer, size_t length, int flags) {
    static const auto system = backend::following<backend::Recv>("recv");
    backend::ScreenedReader* reader = length > 0 ? backend::socketReader(fd) : nullptr;
    if (!reader) return system(fd, buffer, length, flags);
    if ((flags & ~backend::kPlainFlags) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    struct Client {
        int fd;
        int flags;
    } client{fd, flags};
    auto outcome = backend::ScreenedReader::Outcome::read;
    const ssize_t got = reader->read(
        static_cast<char*>(buffer), length,
        [](void* context, char* into, std::size_t size) {
            const auto* self = static_cast<const Client*>(context);
            return system(self->fd, into, size, self->flags);
        },
        &client, outcome);
    if (outcome == backend::ScreenedReader::Outcome::read) return got;
    errno = outcome == backend::ScreenedReader::Outcome::broken ? ECONNRESET : EAGAIN;
    return -1;
}

__attribute__((visibility("default"))) ssize_t gnutls_record_recv(gnutls_session_t session, void* data, size_t size) {
    static const auto gnutls = backend::following<backend::RecordRecv>("gnutls_record_recv");
    backend::ScreenedReader* reader = size > 0 ? backend::sessionReader(static_cast<const void*>(session)) : nullptr;
    if (!reader) return gnutls(session, data, size);
    auto outcome = backend::ScreenedReader::Outcome::read;
    const ssize_t got = reader->read(
        static_cast<char*>(data), size,
        [](void* context, char* into, std::size_t length) {
            return gnutls(static_cast<gnutls_session_t>(context), into, length);
        },
        session, outcome);
    if (outcome == backend::ScreenedReader::Outcome::read) return got;
    return outcome == backend::ScreenedReader::Outcome::broken ? GNUTLS_E_PULL_ERROR : GNUTLS_E_AGAIN;
}

// The library asks this to know whether a TLS connection has more to read than its socket shows.
__attribute__((visibility("default"))) size_t gnutls_record_check_pending(gnutls_session_t session) {
    static const auto gnutls = backend::following<backend::CheckPending>("gnutls_record_check_pending");
    const backend::ScreenedReader* reader = backend::sessionReader(static_cast<const void*>(session));
    return gnutls(session) + (reader ? reader->pending() : 0);
}
}
