#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "Database.h"

namespace backend {

std::int64_t integer(const Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    if (const auto* string = std::get_if<std::string>(&value)) {
        try {
            return std::stoll(*string);
        } catch (const std::exception&) {
            throw DatabaseError("expected an integer column, got '" + *string + "'");
        }
    }
    return 0;
}

const std::string& text(const Value& value) {
    static const std::string empty;
    if (const auto* string = std::get_if<std::string>(&value)) return *string;
    return empty;
}

struct ConnectionPool::State {
    std::mutex mutex;
    std::condition_variable available;
    std::vector<std::unique_ptr<Connection>> idle;
    std::size_t free = 0;  // connections that may still be handed out (idle or not yet made)
    std::atomic<bool> storageFull{false};
    std::mutex storageMutex;         // guards what follows, and the changes of `storageFull`
    std::uint64_t refusedBytes = 0;  // the latest refused write's, while `storageFull`
    std::atomic<std::uint64_t> storageFailures{0};
};

ConnectionPool::ConnectionPool(Factory factory, std::size_t size, std::chrono::milliseconds wait)
    : factory_(std::move(factory)), wait_(wait), state_(std::make_unique<State>()) {
    auto first = factory_();
    engine_ = first->engine();
    state_->idle.push_back(std::move(first));
    state_->free = std::max<std::size_t>(size, 1);
}

ConnectionPool::ConnectionPool(Engine engine, Factory factory, std::size_t size, std::chrono::milliseconds wait)
    : factory_(std::move(factory)), wait_(wait), state_(std::make_unique<State>()), engine_(engine) {
    state_->free = std::max<std::size_t>(size, 1);
}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Lease::~Lease() {
    if (connection_) pool_->release(std::move(connection_));
}

ConnectionPool::Lease ConnectionPool::acquire(bool fresh) {
    std::unique_ptr<Connection> connection;
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->available.wait_for(lock, wait_, [&] { return state_->free > 0; })) {
            throw Unavailable("no database connection came free within " + std::to_string(wait_.count()) + " ms");
        }
        --state_->free;
        if (!state_->idle.empty()) {
            connection = std::move(state_->idle.back());
            state_->idle.pop_back();
        }
    }
    if (!connection || fresh || !connection->healthy()) {
        connection.reset();
        try {
            connection = connect();
        } catch (...) {
            std::lock_guard lock(state_->mutex);
            ++state_->free;
            state_->available.notify_one();
            throw;
        }
    }
    return Lease(*this, std::move(connection));
}

std::unique_ptr<Connection> ConnectionPool::connect() {
    try {
        return factory_();
    } catch (const Unavailable&) {
        throw;
    } catch (const StorageFull&) {
        throw;
    } catch (const DatabaseError& error) {
        // The database went away or is not back yet: a caller tries again later.
        throw Unavailable(error.what());
    }
}

void ConnectionPool::release(std::unique_ptr<Connection> connection) {
    std::unique_lock lock(state_->mutex);
    if (connection->healthy()) state_->idle.push_back(std::move(connection));
    ++state_->free;
    state_->available.notify_one();
    lock.unlock();
    // A lost connection is closed outside the lock.
    connection.reset();
}

void ConnectionPool::dropIdle() {
    std::vector<std::unique_ptr<Connection>> dropped;
    std::lock_guard lock(state_->mutex);
    // Their slots stay free: the next acquire makes a new connection in each. They close once the lock is let go.
    dropped.swap(state_->idle);
}

void ConnectionPool::succeeded(Connection& connection, const Mark& mark) {
    if (connection.writesCommitted() == mark.writesCommitted || !state_->storageFull) return;
    std::lock_guard lock(state_->storageMutex);
    if (connection.bytesSent() - mark.bytesSent >= state_->refusedBytes) state_->storageFull = false;
}

bool ConnectionPool::runAgain(Connection& connection, const Mark& mark, const DatabaseError& error, bool again) {
    if (dynamic_cast<const StorageFull*>(&error)) {
        std::lock_guard lock(state_->storageMutex);
        ++state_->storageFailures;
        state_->refusedBytes = connection.bytesSent() - mark.bytesSent;
        state_->storageFull = true;
        return false;
    }
    // A connection that got no answer is dropped as it is released; the others may yet be answered.
    if (connection.healthy() || dynamic_cast<const NoAnswer*>(&error)) return false;
    // The database went away: the idle connections went with it.
    dropIdle();
    const bool unanswered = connection.answered() == mark.answered;
    std::fprintf(stderr, "plimset-backend: the database connection was lost (%s)%s\n", error.what(),
                 again || !unanswered ? "" : "; running the operation again on a new connection");
    if (!again && unanswered) return true;
    // Not run again: the database did not answer, which a caller may try again later.
    if (!dynamic_cast<const Unavailable*>(&error)) throw Unavailable(error.what());
    return false;
}

bool ConnectionPool::storageFull() const { return state_->storageFull; }

std::uint64_t ConnectionPool::storageFailures() const { return state_->storageFailures; }

std::uint64_t ConnectionPool::refusedBytes() const {
    std::lock_guard lock(state_->storageMutex);
    return state_->storageFull ? state_->refusedBytes : 0;
}

void ConnectionPool::storageRoomSeen(std::uint64_t failures, std::uint64_t bytes) {
    std::lock_guard lock(state_->storageMutex);
    if (state_->storageFailures == failures && bytes >= state_->refusedBytes) state_->storageFull = false;
}

}  // namespace backend
