#pragma once

// The HTTP layer's own read of its connections. The HTTP library reads each connection itself and hands the layer
// headers only once it has parsed (and folded) them, so to see the bytes as the client sent them the server puts
// its own `recv` (and GnuTLS's `gnutls_record_recv`, for TLS) in front of the library's: the program defines them,
// the dynamic linker binds the library's calls to them, and they read through the layer's screen for the
// connections registered here and go straight to the system's (or GnuTLS's) own for everything else. Those
// definitions (ScreenedReadHooks.cpp) are linked into the program, not into the server's library; the server checks
// at start that a request through its own HTTP stack is screened, and does not start when it is not. A read with
// flags that would hand the screen bytes it is handed again (a peek) is refused on a screened connection.

#include <sys/types.h>

#include <cstddef>

namespace backend {

class ScreenedReader {
public:
    // Reads the client itself, as the library would have: bytes, 0 at the client's end, or the read's own failure.
    using ReadClient = ssize_t (*)(void* context, char* buffer, std::size_t length);
    // What a read gives the library besides bytes: nothing for now (as when the socket has nothing), or nothing
    // ever again (the connection is to end).
    enum class Outcome { read, nothingNow, broken };
    // What the library reads in place of `readClient(context, buffer, length)`: with `Outcome::read`, the same
    // kinds of result.
    virtual ssize_t read(char* buffer, std::size_t length, ReadClient readClient, void* context, Outcome& outcome) = 0;
    // Bytes the reader holds for the library beyond what the client's socket or session holds.
    virtual std::size_t pending() const = 0;

protected:
    ~ScreenedReader() = default;
};

// From now on the library's reads of the plain socket `fd` go through `reader`; nullptr ends that (before the
// socket is closed, so that a descriptor used again is read plainly).
void screenSocketReads(int fd, ScreenedReader* reader);
// The same for a TLS session's reads of its plain text.
void screenSessionReads(const void* session, ScreenedReader* reader);
// The reader registered for a socket or a TLS session; null for none.
ScreenedReader* socketReader(int fd);
ScreenedReader* sessionReader(const void* session);

}  // namespace backend
