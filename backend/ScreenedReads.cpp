// Which reader screens the HTTP library's reads of each connection (ScreenedReads.h); the reads themselves are
// ScreenedReadHooks.cpp's.
#include "ScreenedReads.h"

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

}  // namespace

void screenSocketReads(int fd, ScreenedReader* reader) { setReader(readers().sockets, fd, reader); }

void screenSessionReads(const void* session, ScreenedReader* reader) { setReader(readers().sessions, session, reader); }

ScreenedReader* socketReader(int fd) { return readerOf(readers().sockets, fd); }

ScreenedReader* sessionReader(const void* session) { return readerOf(readers().sessions, session); }

}  // namespace backend
