// plimset-backend over TLS against clients that begin a handshake and fall silent: such a connection is closed at
// the handshake deadline, while a client whose handshake has ended keeps its connection past that deadline. A real
// server process on loopback, on SQLite.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BackendHarness.h"

namespace backend {
namespace {

using harness::BackendProcess;
using harness::RawConnection;
using harness::TemporaryDirectory;

// How long the stalled connections' wait for their close is guarded: far past the handshake deadline (1 s here),
// far short of the request deadline (an hour here), which would close them too.
constexpr int closeGuardMs = 120'000;

// A server with a self-signed certificate for 127.0.0.1, a handshake deadline of 1 s and a request deadline of an
// hour, so that only the handshake deadline closes a connection here.
class TlsServer {
public:
    TlsServer() : folder_("plimset-backend-tls-stall") {
        const std::string cert = (folder_.path() / "cert.pem").string();
        const std::string key = (folder_.path() / "key.pem").string();
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
            "subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl cannot make a certificate");
        process_ = std::make_unique<BackendProcess>(
            std::vector<std::string>{"--data", (folder_.path() / "data").string(), "--tls-cert", cert, "--tls-key", key,
                                     "--threads", "4", "--handshake-deadline", "1", "--request-deadline", "3600"});
    }
    // The server stops once every call has ended, and its heavy lane's books balance.
    ~TlsServer() { EXPECT_EQ(process_->stop(), ""); }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    int port() const { return process_->port(); }
    pid_t pid() const { return process_->pid(); }

private:
    TemporaryDirectory folder_;
    std::unique_ptr<BackendProcess> process_;
};

// A TLS client on a raw connection: the handshake whole, then requests when the test wants them. Its reads are
// guarded: a server that never answers fails the handshake or the exchange rather than hang the test.
class TlsClient {
public:
    explicit TlsClient(int port) : connection_(port), context_(SSL_CTX_new(TLS_client_method())) {
        if (!context_) throw std::runtime_error("no TLS context");
        const timeval guard{closeGuardMs / 1000, 0};
        setsockopt(connection_.descriptor(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, connection_.descriptor());
        handshaken_ = SSL_connect(ssl_) == 1;
    }
    ~TlsClient() {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;
    bool handshaken() const { return handshaken_; }
    // One request and the start of its reply (its status line at least); empty when the connection is gone.
    std::string exchange(const std::string& request) {
        if (SSL_write(ssl_, request.data(), static_cast<int>(request.size())) <= 0) return "";
        char buffer[4096];
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    RawConnection connection_;
    SSL_CTX* context_;
    SSL* ssl_ = nullptr;
    bool handshaken_ = false;
};

// The first bytes of a TLS 1.2/1.3 ClientHello record: its header, then the start of the handshake message.
const std::string clientHello = std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);

// Connections that send the first 2 to 6 bytes of a ClientHello and then nothing: the server closes each at the
// handshake deadline. A client that finished its handshake before them is not closed by that deadline: it is served
// after they are gone. The processor time the server spent meanwhile is printed, not judged: bench_backend's
// BM_StalledHandshakes measures it against the same wait with no connection (a server that asked a stalled
// handshake again and again, rather than wait for its next bytes, took a core per connection).
TEST(BackendTlsHandshake, AStalledHandshakeEndsAtItsDeadline) {
    const TlsServer server;
    TlsClient finished(server.port());
    ASSERT_TRUE(finished.handshaken());
    const std::string request =
        "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";

    struct Case {
        const char* what;
        std::size_t bytes;  // of the ClientHello sent before the silence
        int connections;
    };
    const Case cases[] = {{"2 bytes, 10 connections", 2, 10},
                          {"6 bytes, 10 connections", 6, 10},
                          {"5 bytes (a whole record header), 100 connections", 5, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double cpuBefore = harness::cpuSeconds(server.pid());
        std::vector<std::unique_ptr<RawConnection>> stalled;
        for (int i = 0; i < c.connections; ++i) {
            stalled.push_back(std::make_unique<RawConnection>(server.port()));
            ASSERT_TRUE(stalled.back()->send(clientHello.substr(0, c.bytes)));
        }
        int closed = 0;
        for (auto& connection : stalled) closed += connection->closedWithin(closeGuardMs) ? 1 : 0;
        EXPECT_EQ(closed, c.connections);
        const double cpu = harness::cpuSeconds(server.pid()) - cpuBefore;
        std::cout << c.what << ": " << cpu << " s of the server's processor until every one was closed\n";
    }
    // Its deadline long passed, the finished handshake's connection is still served.
    const std::string reply = finished.exchange(request);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 200") << reply;
}

}  // namespace
}  // namespace backend
