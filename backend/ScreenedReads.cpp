// The reads the HTTP library makes of its connections, through the layer's screen (ScreenedReads.h). This file
// defines `recv`, `gnutls_record_recv` and `gnutls_record_check_pending` for the whole program, so it includes no
// header that declares `recv` as an inline function of its own (<sys/socket.h> under _FORTIFY_SOURCE), and it is
// compiled on its own in a unity build.
#include "ScreenedReads.h"

#include <dlfcn.h>
#include <gnutls/gnutls.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace backend {
namespace {

struct Readers {
    std::shared_mutex mutex;
    std::unordered_map<int, ScreenedReader*> sockets;
    std::unordered_map<const void*, ScreenedReader*> sessions;
};

// Never destroyed: another thread may read a socket while the program ends.
Readers& readers() {
    static auto* shared = new Readers;
    return *shared;
}

template <typename Key>
ScreenedReader* readerOf(const std::unordered_map<Key, ScreenedReader*>& map, const Key& key) {
    Readers& shared = readers();
    std::shared_lock lock(shared.mutex);
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

template <typename Key>
void setReader(std::unordered_map<Key, ScreenedReader*>& map, const Key& key, ScreenedReader* reader) {
    Readers& shared = readers();
    std::lock_guard lock(shared.mutex);
    if (reader) {
        map[key] = reader;
    } else {
        map.erase(key);
    }
}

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

}  // namespace

void screenSocketReads(int fd, ScreenedReader* reader) { setReader(readers().sockets, fd, reader); }

void screenSessionReads(const void* session, ScreenedReader* reader) { setReader(readers().sessions, session, reader); }

}  // namespace backend

extern "C" {

__attribute__((visibility("default"))) ssize_t recv(int fd, void* buffer, size_t length, int flags) {
    static const auto system = backend::following<backend::Recv>("recv");
    backend::ScreenedReader* reader = length > 0 ? backend::readerOf(backend::readers().sockets, fd) : nullptr;
    if (!reader) return system(fd, buffer, length, flags);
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
    backend::ScreenedReader* reader =
        size > 0 ? backend::readerOf(backend::readers().sessions, static_cast<const void*>(session)) : nullptr;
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
    const backend::ScreenedReader* reader =
        backend::readerOf(backend::readers().sessions, static_cast<const void*>(session));
    return gnutls(session) + (reader ? reader->pending() : 0);
}
}
