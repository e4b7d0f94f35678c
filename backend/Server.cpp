#include "Server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "Clock.h"
#include "Database.h"
#include "Service.h"
#include "Store.h"

namespace backend {

const char* const usage =
    "usage: plimset-backend [--listen ADDRESS] [--port N] [--data FOLDER] [--postgres CONNINFO]\n"
    "                       [--tls-cert FILE --tls-key FILE] [--threads N] [--session-lifetime SECONDS]\n"
    "                       [--clock-file FILE]\n"
    "Serves the Plimset callables over HTTP (HTTPS with --tls-cert and --tls-key). Without TLS it listens on\n"
    "loopback only. The database is SQLite in FOLDER/backend.sqlite unless --postgres (or\n"
    "PLIMSET_BACKEND_POSTGRES) names a PostgreSQL database.\n";

bool isLoopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

namespace {

std::optional<long long> number(const std::string& text, long long low, long long high) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used != text.size() || value < low || value > high) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string defaultDataFolder() {
    if (const char* home = std::getenv("PLIMSET_BACKEND_HOME"); home && *home) return home;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/plimset-backend";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/plimset-backend";
    return "plimset-backend-data";
}

}  // namespace

std::optional<ServerOptions> parseCommandLine(const std::vector<std::string>& arguments, std::string& message) {
    ServerOptions options;
    options.dataFolder = defaultDataFolder();
    if (const char* postgres = std::getenv("PLIMSET_BACKEND_POSTGRES"); postgres) options.postgres = postgres;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "--help" || flag == "-h") {
            message = usage;
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            message = "missing value after " + flag;
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        if (flag == "--listen") {
            options.listen = value;
        } else if (flag == "--port") {
            const auto port = number(value, 0, 65535);
            if (!port) return message = "--port takes 0 to 65535", std::nullopt;
            options.port = static_cast<int>(*port);
        } else if (flag == "--data") {
            options.dataFolder = value;
        } else if (flag == "--postgres") {
            options.postgres = value;
        } else if (flag == "--tls-cert") {
            options.tlsCertificate = value;
        } else if (flag == "--tls-key") {
            options.tlsKey = value;
        } else if (flag == "--threads") {
            const auto threads = number(value, 1, 1024);
            if (!threads) return message = "--threads takes 1 to 1024", std::nullopt;
            options.threads = static_cast<int>(*threads);
        } else if (flag == "--session-lifetime") {
            const auto seconds = number(value, 1, 365LL * 24 * 3600);
            if (!seconds) return message = "--session-lifetime takes 1 to 31536000 seconds", std::nullopt;
            options.sessionLifetimeSeconds = *seconds;
        } else if (flag == "--clock-file") {
            options.clockFile = value;
        } else {
            message = "unknown option " + flag;
            return std::nullopt;
        }
    }
    if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
        message = "--tls-cert and --tls-key go together";
        return std::nullopt;
    }
    if (options.tlsCertificate.empty() && !isLoopback(options.listen)) {
        message = "refusing to serve plain HTTP on " + options.listen +
                  ": give --tls-cert and --tls-key, or listen on loopback";
        return std::nullopt;
    }
    return options;
}

int runServer(const ServerOptions& options) {
    // SIGINT and SIGTERM are taken by a thread of ours, which stops the server; every other thread has them
    // blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Clock> clock;
    std::unique_ptr<ConnectionPool> pool;
    try {
        clock = options.clockFile.empty() ? systemClock() : fileClock(options.clockFile);
        ConnectionPool::Factory factory;
        if (!options.postgres.empty()) {
            factory = [conninfo = options.postgres] { return openPostgres(conninfo); };
        } else {
            std::filesystem::create_directories(options.dataFolder);
            std::filesystem::permissions(options.dataFolder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
            factory = [path = options.dataFolder + "/backend.sqlite"] { return openSqlite(path); };
        }
        // A thread holds a keep-alive connection while it waits for the client's next request, so there are more
        // threads than database connections; a call waits for a free connection only while it needs one.
        pool = std::make_unique<ConnectionPool>(std::move(factory),
                                                static_cast<std::size_t>(std::min(options.threads, 32)));
        Store(*pool).migrate();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "plimset-backend: %s\n", failure.what());
        return 1;
    }
    Store store(*pool);
    ServiceOptions serviceOptions;
    serviceOptions.sessionLifetime = options.sessionLifetimeSeconds * 1000;
    Service service(store, *clock, serviceOptions);

    const bool tls = !options.tlsCertificate.empty();
    std::unique_ptr<httplib::Server> server;
    if (tls) {
        auto secure = std::make_unique<httplib::SSLServer>(options.tlsCertificate.c_str(), options.tlsKey.c_str());
        if (!secure->is_valid()) {
            std::fprintf(stderr, "plimset-backend: cannot use the TLS certificate %s and key %s\n",
                         options.tlsCertificate.c_str(), options.tlsKey.c_str());
            return 1;
        }
        server = std::move(secure);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    const int threads = options.threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server->set_payload_max_length(limits::maxBodyBytes);
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);
    server->set_keep_alive_max_count(1000);
    server->set_tcp_nodelay(true);

    server->Post(R"(/([A-Za-z0-9]{1,64}))", [&](const httplib::Request& request, httplib::Response& response) {
        ServiceRequest call;
        call.name = request.matches[1];
        call.authorization = request.get_header_value("Authorization");
        call.timeZone = request.get_header_value("X-Plimset-Time-Zone");
        call.firstWeekday = request.get_header_value("X-Plimset-First-Weekday");
        call.body = request.body;
        const ServiceResponse reply = service.handle(call);
        response.status = reply.status;
        response.set_content(reply.body, "application/json");
    });
    // Failures outside the routes get the same error shape: an unknown path or method is not found, a body over
    // the limit an invalid argument.
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
            // The routes' own error replies pass untouched.
            if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            CallError error{Code::notFound, "No such function"};
            if (response.status == 413) {
                error = {Code::invalidArgument,
                         "the request body is larger than " + std::to_string(limits::maxBodyBytes) + " bytes"};
            } else if (response.status == 400) {
                error = {Code::invalidArgument, "Malformed request"};
            } else if (response.status >= 500) {
                error = {Code::internal, "Internal error"};
            }
            const ServiceResponse reply = Service::errorResponse(error);
            response.status = reply.status;
            response.set_content(reply.body, "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));

    // The listening socket, recorded as the library makes it: the library listens with a queue of 5, and a burst
    // of clients while every worker is busy was reset. Listening again makes the queue as long as the system
    // allows (net.core.somaxconn caps it).
    int listener = -1;
    server->set_socket_options([&listener](socket_t socket) {
        httplib::default_socket_options(socket);
        listener = socket;
    });
    const int port = options.port == 0 ? server->bind_to_any_port(options.listen)
                                       : (server->bind_to_port(options.listen, options.port) ? options.port : -1);
    if (port >= 0 && (listener < 0 || ::listen(listener, SOMAXCONN) != 0)) {
        std::fprintf(stderr, "plimset-backend: cannot lengthen the listen queue on %s port %d\n",
                     options.listen.c_str(), port);
        return 1;
    }
    if (port < 0) {
        std::fprintf(stderr, "plimset-backend: cannot listen on %s port %d\n", options.listen.c_str(), options.port);
        return 1;
    }
    const bool v6 = options.listen.find(':') != std::string::npos;
    std::printf("plimset-backend listening on %s://%s%s%s:%d (%s)\n", tls ? "https" : "http", v6 ? "[" : "",
                options.listen.c_str(), v6 ? "]" : "", port, options.postgres.empty() ? "SQLite" : "PostgreSQL");
    std::fflush(stdout);

    std::thread stopper([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server->stop();
    });
    const bool served = server->listen_after_bind();
    // Wake the stopper when the server ended on its own.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served ? 0 : 1;
}

}  // namespace backend
