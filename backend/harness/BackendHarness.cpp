/*
 * Gives the backend's tests and benchmark a throwaway PostgreSQL cluster, a spawned server
 * process, and clients that reach it over HTTP, HTTPS or raw TCP. PostgresCluster keeps its data,
 * logs and unix socket inside a TemporaryDirectory and drives initdb, pg_ctl, createdb and psql
 * through the shell. BackendProcess starts the server on port 0 and reads the chosen port from the
 * first line the server prints; BackendClient and RawConnection then connect to that port.
 * cpuSeconds and residentKiB read a running process's figures from /proc.
 */
#include "BackendHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// Handed to posix_spawn so that each child starts with this process's environment.
extern char** environ;

namespace backend::harness {

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
    // mkdtemp replaces the six X's in place with a unique suffix and makes the folder, so
    // `pattern` holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // A destructor must not throw: the error_code overload reports failure into `ignored` instead.
    std::filesystem::remove_all(path_, ignored);
}

namespace {

std::string findPostgresBin() {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // A missing /usr/lib/postgresql sets `error` and yields no entries, which then ends at the
    // throw below.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        if (std::filesystem::exists(entry.path() / "bin/initdb")) found.push_back(entry.path() / "bin");
    }
    if (found.empty()) {
        throw std::runtime_error(
            "PostgreSQL is not installed (/usr/lib/postgresql/*/bin/initdb); run tools/install-deps.sh");
    }
    // Paths compare lexically, element by element; the last one after sorting is taken.
    std::sort(found.begin(), found.end());
    return found.back().string();
}

pid_t spawn(const std::vector<std::string>& arguments, int stdoutFd, int stderrFd) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A descriptor below 0 leaves the child with this process's own stream; dup2 clears
    // close-on-exec on the copy, so a pipe made with O_CLOEXEC survives the exec only as the
    // child's stdout or stderr.
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    // The server gets its stop signals unblocked whatever the test's mask is.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // argv[0] is the program's path as given: posix_spawn does not search PATH, so `arguments[0]`
    // must name the file itself.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number rather than setting errno; only the program's name is
    // reported.
    if (rc != 0) throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

}  // namespace

PostgresCluster::PostgresCluster() : folder_("plimset-pg"), bin_(findPostgresBin()) {
    const auto& dir = folder_.path();
    // Under root, run() executes every command as nobody, so that user needs the folder: it
    // becomes owner-only and is handed to uid and gid 65534.
    if (geteuid() == 0) {
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        if (chown(dir.c_str(), 65534, 65534) != 0) throw std::runtime_error("cannot hand the folder to nobody");
    }
    // Trust authentication lets the harness connect as plimset with no password; --no-sync skips
    // flushing data the folder's removal deletes anyway.
    run(bin_ + "/initdb -D " + (dir / "data").string() + " -U plimset --auth=trust -E UTF8 --locale=C --no-sync >" +
        (dir / "initdb.log").string() + " 2>&1");
    start();
}

void PostgresCluster::start() {
    const auto& dir = folder_.path();
    // -w -t 60 makes pg_ctl return only once the server accepts connections, failing after 60 s;
    // an empty listen_addresses leaves only the socket in the folder.
    run(bin_ + "/pg_ctl -D " + (dir / "data").string() + " -w -t 60 -l " + (dir / "server.log").string() +
        " -o \"-c listen_addresses='' -c unix_socket_directories='" + dir.string() +
        "' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300\" start >" +
        (dir / "pg_ctl.log").string() + " 2>&1");
    // Set only after run() returned, since run() throws on failure: a cluster that never started
    // is not stopped by the destructor.
    started_ = true;
}

void PostgresCluster::stop() {
    // Fast mode ends every open session at once; -w waits until the server is down before start()
    // may run again.
    run(bin_ + "/pg_ctl -D " + (folder_.path() / "data").string() + " -m fast -w -t 60 stop >/dev/null 2>&1");
    started_ = false;
}

PostgresCluster::~PostgresCluster() {
    if (!started_) return;
    try {
        // Immediate mode skips a clean shutdown, as the data is deleted next: `folder_` is
        // destroyed after this body, so the cluster stops before its folder goes.
        run(bin_ + "/pg_ctl -D " + (folder_.path() / "data").string() + " -m immediate -w stop >/dev/null 2>&1");
    } catch (const std::exception&) {
    }
}

void PostgresCluster::run(const std::string& command) const {
    // std::system returns the command's wait status, so any nonzero status, a signal included,
    // counts as failure.
    const std::string full = geteuid() == 0 ? "runuser -u nobody -- " + command : command;
    const int status = std::system(full.c_str());
    if (status != 0) {
        // The server log is attached to the error; it reads as empty when no log has been written
        // yet.
        std::ifstream log(folder_.path() / "server.log");
        std::stringstream text;
        text << log.rdbuf();
        throw std::runtime_error("PostgreSQL command failed: " + full + "\n" + text.str());
    }
}

std::string PostgresCluster::createDatabase(const std::string& name) {
    // A host starting with a slash is, to libpq, the folder of a unix socket: the returned string
    // connects through the cluster's socket.
    run(bin_ + "/createdb -h " + folder_.path().string() + " -U plimset " + name);
    return "host=" + folder_.path().string() + " user=plimset dbname=" + name;
}

void PostgresCluster::execute(const std::string& database, const std::string& sql) const {
    // ON_ERROR_STOP makes a failing statement end psql with a nonzero status, so run() throws;
    // `sql` sits inside double quotes for the shell and must hold none itself.
    run(bin_ + "/psql -q -v ON_ERROR_STOP=1 -h " + folder_.path().string() + " -U plimset -d " + database + " -c \"" +
        sql + "\" >/dev/null");
}

BackendProcess::BackendProcess(const std::vector<std::string>& arguments, int fileLimit) {
    int fds[2];
    // Close-on-exec keeps the read end out of the child; the child gets only the write end, as its
    // stdout.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv;
    if (fileLimit > 0) {
        const std::string limit = std::to_string(fileLimit);
        // With a file limit, prlimit is spawned and runs the server's command after `--` with soft
        // and hard limits equal.
        argv = {"/usr/bin/prlimit", "--nofile=" + limit + ":" + limit, "--"};
    }
    // Tests and the benchmark call from one address: no limit per address unless the arguments set one. The
    // database's and /healthz's deadlines are a minute, not seconds: on a machine busy with a sanitized suite a
    // database that answers may take longer than the deadlines a server meets in production; a test of those
    // deadlines sets its own (a later flag wins).
    argv.insert(argv.end(), {PLIMSET_BACKEND_PROGRAM, "--listen", "127.0.0.1", "--port", "0", "--sign-in-limit", "0",
                             "--invite-limit", "0", "--connections-per-address", "0", "--database-deadline", "60",
                             "--health-deadline", "60"});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = spawn(argv, fds[1], -1);
    // Closing the parent's copy of the write end lets the read below see end of file once the
    // server exits without a newline.
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') banner_ += c;
    close(fds[0]);
    const auto colon = banner_.rfind(':');
    // An empty banner (the server died before printing) or one without "listening on" and a colon
    // means no port: the child is killed and reaped so no process is left behind.
    if (banner_.find("listening on") == std::string::npos || colon == std::string::npos) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("plimset-backend did not start: '" + banner_ + "'");
    }
    // The port follows the last colon: a banner ending ":43219" gives 43219.
    port_ = std::atoi(banner_.c_str() + colon + 1);
}

BackendProcess::~BackendProcess() { stop(); }

std::string BackendProcess::stop() {
    // pid_ is -1 after a failed start or an earlier stop, so a second stop and the destructor
    // return at once.
    if (pid_ <= 0) return "";
    kill(pid_, SIGTERM);
    int status = 0;
    // Blocks until the server has ended; its exit status decides the message below.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        return "exited 3: the heavy lane's books do not balance (its standard error names the counts left)";
    if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
    // Not exited and not signalled cannot come from a blocking waitpid without WUNTRACED, so 0 is
    // only a fallback.
    return "ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

Exit runBackendToEnd(const std::vector<std::string>& arguments, const std::string& program) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv{program.empty() ? std::string(PLIMSET_BACKEND_PROGRAM) : program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Standard output goes to /dev/null and standard error into the pipe that is read whole below.
    const pid_t pid = spawn(argv, devNull, fds[1]);
    close(fds[1]);
    close(devNull);
    Exit exit;
    char buffer[512];
    // Reading to end of file before waitpid keeps a child that writes much from blocking on a full
    // pipe; the loop ends once every writer of the pipe is gone.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        exit.errorOutput.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A server ended by a signal reports -1, which no exit status can be.
    exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit;
}

BackendClient::BackendClient(int port, std::string host) : client_(std::make_unique<httplib::Client>(host, port)) {
    // Keep-alive makes the calls of one client reuse a single connection.
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    client_->set_read_timeout(30, 0);
}

BackendClient::BackendClient(int port, const std::string& host, const std::string& caFile)
    : client_(std::make_unique<httplib::Client>("https://" + host + ":" + std::to_string(port))) {
    // The URL form selects HTTPS; the server's certificate must chain to the authority in
    // `caFile`.
    client_->set_ca_cert_path(caFile.c_str());
    client_->enable_server_certificate_verification(true);
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    client_->set_read_timeout(30, 0);
}

BackendClient::~BackendClient() = default;

namespace {

Reply replyOf(const httplib::Result& result) {
    // A transport failure (refused, reset, timed out) throws with httplib's name for the error; an
    // HTTP error status is returned as a reply.
    if (!result) throw std::runtime_error("no reply from the server: " + httplib::to_string(result.error()));
    Reply reply;
    reply.status = result->status;
    reply.text = result->body;
    // Of header names repeated in the reply, the map keeps the last value.
    for (const auto& [key, value] : result->headers) reply.headers[key] = value;
    // With exceptions off, a body that is not JSON parses to a discarded value, turned into null
    // below.
    reply.body = nlohmann::json::parse(result->body, nullptr, false);
    if (reply.body.is_discarded()) reply.body = nullptr;
    return reply;
}

}  // namespace

void BackendClient::setTimeout(std::chrono::milliseconds timeout) {
    // One value for connecting, reading and writing alike.
    client_->set_connection_timeout(timeout);
    client_->set_read_timeout(timeout);
    client_->set_write_timeout(timeout);
}

Reply BackendClient::post(const std::string& path, const std::string& body,
                          const std::map<std::string, std::string>& headers) {
    httplib::Headers list;
    for (const auto& [key, value] : headers) list.emplace(key, value);
    return replyOf(client_->Post(path, list, body, "application/json"));
}

Reply BackendClient::get(const std::string& path) { return replyOf(client_->Get(path)); }

Reply BackendClient::call(const std::string& name, const nlohmann::json& data, const std::string& token,
                          const std::map<std::string, std::string>& headers) {
    auto all = headers;
    // emplace leaves an Authorization the caller passed in `headers` in place: the caller's header
    // wins over `token`.
    if (!token.empty()) all.emplace("Authorization", "Bearer " + token);
    return post("/" + name, nlohmann::json{{"data", data}}.dump(), all);
}

RawConnection::RawConnection(int port, const std::string& from)
    : fd_(::socket(from == "::1" ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("cannot make a socket");
    const timeval sendTimeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    if (from == "::1") {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect to [::1]:" + std::to_string(port));
        }
        return;
    }
    // Zeroed, the source port is 0, letting the system choose one; only the address is bound, so a
    // test can appear as different loopback clients.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (!from.empty() && (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
                          ::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0)) {
        ::close(fd_);
        throw std::runtime_error("cannot connect from " + from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

RawConnection::~RawConnection() { ::close(fd_); }

bool RawConnection::send(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a peer's close into an error return instead of SIGPIPE; after 10 s
        // without progress, SO_SNDTIMEO makes send return -1, which also gives false.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string RawConnection::receive(int timeoutMs) {
    std::string out;
    char buffer[4096];
    for (;;) {
        pollfd ready{fd_, POLLIN, 0};
        // The timeout counts from the last byte, not the start: a server that keeps sending is
        // read until it closes.
        if (::poll(&ready, 1, timeoutMs) <= 0) return out;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string RawConnection::receiveReply(int timeoutMs) {
    std::string out;
    char buffer[4096];
    for (;;) {
        // Checked before each wait, so a reply already whole in the buffer returns without waiting
        // for more.
        const std::size_t headEnd = out.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            std::size_t length = 0;
            const std::size_t field = out.find("Content-Length:");
            // The name is matched with exactly this spelling and case; without it the body's
            // length is taken as 0. Example: a head ending at index 100 with "Content-Length: 20"
            // is whole once 124 bytes have arrived.
            if (field != std::string::npos && field < headEnd) length = std::stoul(out.substr(field + 15));
            if (out.size() >= headEnd + 4 + length) return out;
        }
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0) return out;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool RawConnection::closedWithin(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The deadline covers the whole wait; bytes the server sends meanwhile are read, dropped,
        // and the wait goes on.
        if (left.count() <= 0) return false;
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        // End of file or an error such as a reset both count as closed.
        if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
}

std::string rawExchange(int port, const std::string& request) {
    RawConnection connection(port);
    // A failed send is not checked: whatever came back, possibly nothing, is returned.
    connection.send(request);
    return connection.receive(10000);
}

double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command's name (field 2) is in parentheses and may hold spaces: the fields are counted after it.
    const auto close = text.rfind(')');
    // A process that is gone leaves the text empty, so no parenthesis is found.
    if (close == std::string::npos) return -1;
    // Skipping ") " starts the stream at field 3; the loop reads fields 3 to 13, leaving utime and
    // stime, fields 14 and 15, in clock ticks.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    // Example: 250 user and 50 system ticks at 100 ticks a second give 3.0 s.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // atol skips the spaces after "VmRSS:" and stops before " kB": "VmRSS:   12345 kB" gives
        // 12345; -1 when no such line exists.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

}  // namespace backend::harness
