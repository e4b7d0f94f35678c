#pragma once

// What the backend's tests and benchmark share: a PostgreSQL cluster of their own in a temporary folder, a
// plimset-backend process on a free loopback port, and a client of its callables.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace httplib {
class Client;
}

namespace backend::harness {

class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A PostgreSQL cluster made with initdb in a temporary folder and served on a unix socket there (no TCP port).
// PostgreSQL refuses to run as root: a root process runs its programs as the user "nobody".
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;
    // A libpq connection string to a new, empty database of the cluster.
    std::string createDatabase(const std::string& name);
    // Runs SQL text of the caller's own (no outside input) on a database of the cluster, through psql.
    void execute(const std::string& database, const std::string& sql) const;
    // Shuts the cluster down as an administrator's restart does (fast: every session is ended), and starts it
    // again; `start` returns once the cluster accepts connections.
    void stop();
    void start();
    // The folder of the cluster's socket: the `host` of its connection strings.
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    void run(const std::string& command) const;
    TemporaryDirectory folder_;
    std::string bin_;
    bool started_ = false;
};

// plimset-backend with the given arguments on 127.0.0.1 (unless they give another --listen) and a free port, without
// rate limits or a cap of connections per address unless the arguments set them; stopped with SIGTERM by `stop` or
// on destruction. A `fileLimit` above 0 is the process's limit of open files (soft and hard), set through prlimit(1).
class BackendProcess {
public:
    explicit BackendProcess(const std::vector<std::string>& arguments, int fileLimit = 0);
    ~BackendProcess();
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The first line the server printed.
    const std::string& banner() const { return banner_; }
    // Stops the server (SIGTERM) and waits for its end, which comes once every call under way has ended: empty
    // when it exited 0, else how it ended. A server whose heavy lane still keeps a count once every call has ended
    // exits 3, naming the counts left on its standard error: a test that owns a server ends with
    // `EXPECT_EQ(server.stop(), "")`. Later calls, and the destructor after it, do nothing.
    std::string stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string banner_;
};

// Runs plimset-backend (or another build of it, `program`) to its end; its exit status and what it wrote to
// standard error.
struct Exit {
    int status = -1;
    std::string errorOutput;
};
Exit runBackendToEnd(const std::vector<std::string>& arguments, const std::string& program = {});

struct Reply {
    int status = 0;
    nlohmann::json body;  // null when the body was not JSON
    std::string text;
    std::map<std::string, std::string> headers;
};

// A keep-alive client of one server. `call` wraps `data` as {"data": ...}.
class BackendClient {
public:
    explicit BackendClient(int port, std::string host = "127.0.0.1");
    // HTTPS, trusting the certificate authority in `caFile`.
    BackendClient(int port, const std::string& host, const std::string& caFile);
    ~BackendClient();
    Reply call(const std::string& name, const nlohmann::json& data, const std::string& token = {},
               const std::map<std::string, std::string>& headers = {});
    Reply post(const std::string& path, const std::string& body, const std::map<std::string, std::string>& headers);
    Reply get(const std::string& path);
    // How long to wait to connect and for each read and write (30 s unless set).
    void setTimeout(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<httplib::Client> client_;
};

// A TCP connection to a loopback port, byte for byte below HTTP: for requests a well-behaved client never sends.
// `from` is the loopback address it comes from (any of 127.0.0.0/8; empty: the system's choice), or "::1" to reach
// a server listening on IPv6 loopback. A send that makes no progress for 10 s fails.
class RawConnection {
public:
    explicit RawConnection(int port, const std::string& from = {});
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    // False once the server has closed or reset the connection.
    bool send(const std::string& bytes);
    // What arrives until the server closes the connection or `timeoutMs` passes without a byte.
    std::string receive(int timeoutMs);
    // One reply, read up to the end of its body (as its Content-Length says) while the connection stays open;
    // what arrived when the server closes it or `timeoutMs` passes without a byte.
    std::string receiveReply(int timeoutMs);
    // Waits at most `timeoutMs` for the server to close the connection; true when it did.
    bool closedWithin(int timeoutMs);
    // The socket, for polling many connections at once.
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// One request on a connection of its own; the reply up to the server's close (or 10 s of silence).
std::string rawExchange(int port, const std::string& request);

// The resident memory of a process, in KiB (VmRSS).
long residentKiB(pid_t pid);

// The processor time a process has used so far, user and system, in seconds.
double cpuSeconds(pid_t pid);

}  // namespace backend::harness
