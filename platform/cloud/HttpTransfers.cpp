/*
 * Runs queued POSTs through one libcurl multi handle on a worker thread. start wraps each request
 * in a Transfer and queues it under the mutex, creating the thread and the multi handle on first
 * use. run takes the queued transfers into its own map, ends the cancelled ones, drives curl, and
 * passes each finished answer to its done before destroying the Transfer. Cancel sets a shared
 * flag and wakes the poll. The destructor sets stopping_, wakes the thread and joins it.
 */
#include "cloud/HttpTransfers.h"

#include <curl/curl.h>

#include <map>
#include <utility>

namespace cloud {

// One request's state, owned by the worker. The easy handle, the header list and the error buffer
// must live as long as the handle is in use, so they are freed only with the Transfer.
struct HttpTransfers::Transfer {
    HttpPost post;
    std::function<void(HttpAnswer)> done;
    // Shared with the Cancel returned to the caller; it is the only link from other threads to a
    // running transfer.
    std::shared_ptr<std::atomic<bool>> cancelled;
    HttpAnswer answer;
    std::size_t maxBodyBytes = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (headers != nullptr) curl_slist_free_all(headers);
    }

    // Takes what arrived; a body past the limit ends the transfer there (curl fails it with a write error).
    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::size_t bytes = size * count;
        // Returning fewer bytes than given makes curl abort with a write error. Setting tooLarge
        // here lets finish report it as too large rather than as that error.
        if (transfer.answer.body.size() + bytes > transfer.maxBodyBytes) {
            transfer.answer.tooLarge = true;
            std::string().swap(transfer.answer.body);
            return 0;
        }
        transfer.answer.body.append(data, bytes);
        return bytes;
    }

    bool prepare() {
        easy = curl_easy_init();
        if (easy == nullptr) return false;
        for (const auto& header : post.headers) headers = curl_slist_append(headers, header.c_str());
        // The body goes at once, without waiting for a "100 Continue" the server may never send.
        headers = curl_slist_append(headers, "Expect:");
        const auto bodySize = static_cast<curl_off_t>(post.body.size());
        const auto maxSize = static_cast<curl_off_t>(maxBodyBytes);
        // The && chain stops at the first option curl refuses, and a false return makes run finish
        // the transfer as CURLE_FAILED_INIT. POSTFIELDS points into post.body without copying, so
        // the body stays in the Transfer. An empty proxy string turns proxies off, including those
        // set through environment variables.
        return curl_easy_setopt(easy, CURLOPT_URL, post.url.c_str()) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, bodySize) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post.body.data()) == CURLE_OK &&
               // A length said above the limit fails before any of the body is read.
               curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, maxSize) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::receive) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    }

    void finish(CURLcode code) {
        // A declared length over the cap arrives as CURLE_FILESIZE_EXCEEDED. A cap reached in
        // receive arrives as a write error with tooLarge already set. Both are reported alike:
        // status 0 and an empty body.
        if (code == CURLE_FILESIZE_EXCEEDED) answer.tooLarge = true;
        if (answer.tooLarge) {
            answer.status = 0;
            std::string().swap(answer.body);
        } else if (code == CURLE_ABORTED_BY_CALLBACK) {
            answer.status = 0;
            answer.failure = "Cancelled";
        } else if (code != CURLE_OK) {
            answer.status = 0;
            answer.failure = error[0] != '\0' ? error : curl_easy_strerror(code);
        } else {
            // Only a completed transfer reads the HTTP status. Every other branch leaves 0, which
            // the reader takes as no answer.
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
        }
        // done is cleared after its call, so any later finish on the same Transfer calls nothing.
        if (done) done(std::move(answer));
        done = nullptr;
    }
};

// A default Cancel has no flag and does nothing. Once the transfers are gone, a Cancel only sets
// the flag, since the weak pointer no longer locks.
void HttpTransfers::Cancel::operator()() const {
    if (!cancelled_) return;
    cancelled_->store(true);
    if (const auto transfers = transfers_.lock()) transfers->wake();
}

HttpTransfers::HttpTransfers(std::size_t maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

// stopping_ is set before the wake, so run sees it at the top of its next loop. The multi handle
// is cleaned up only after its thread is joined.
HttpTransfers::~HttpTransfers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// curl_multi_wakeup interrupts the worker's curl_multi_poll. The lock keeps multi_ from being read
// while start sets it.
void HttpTransfers::wake() {
    std::lock_guard lock(mutex_);
    if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

HttpTransfers::Cancel HttpTransfers::start(const std::shared_ptr<HttpTransfers>& transfers, HttpPost post,
                                           std::function<void(HttpAnswer)> done) {
    // curl_global_init runs once per process, before the first handle is made.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    auto transfer = std::make_unique<Transfer>();
    transfer->post = std::move(post);
    transfer->done = std::move(done);
    transfer->cancelled = std::make_shared<std::atomic<bool>>(false);
    transfer->maxBodyBytes = transfers->maxBodyBytes_;
    Cancel cancel;
    cancel.transfers_ = transfers;
    cancel.cancelled_ = transfer->cancelled;
    {
        std::lock_guard lock(transfers->mutex_);
        transfers->pending_.push_back(std::move(transfer));
        // The thread holds a raw pointer, and the destructor's join keeps that pointer valid for
        // the thread's whole life.
        if (!transfers->thread_.joinable()) {
            transfers->multi_ = curl_multi_init();
            transfers->thread_ = std::thread([raw = transfers.get()] { raw->run(); });
        }
    }
    // The wake comes after the lock is released and makes the poll return at once, so the new
    // request does not wait out the poll timeout.
    transfers->wake();
    return cancel;
}

void HttpTransfers::run() {
    // multi_ is read without the lock because start set it under the lock before creating this
    // thread.
    auto* multi = static_cast<CURLM*>(multi_);
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    // end ignores a handle that is no longer in the map, so a transfer that is both cancelled and
    // reported done finishes only once.
    const auto end = [&](CURL* easy, CURLcode code) {
        auto found = running.find(easy);
        if (found == running.end()) return;
        curl_multi_remove_handle(multi, easy);
        found->second->finish(code);
        running.erase(found);
    };
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> arrived;
        {
            std::lock_guard lock(mutex_);
            // The stop check comes before new work is taken. Transfers still in pending_ are
            // destroyed with the object, and their done never runs.
            if (stopping_) break;
            arrived.swap(pending_);
        }
        for (auto& transfer : arrived) {
            // A missing multi handle, a refused option or a refused add finishes the transfer at
            // once as CURLE_FAILED_INIT, so its done still runs.
            if (multi == nullptr || !transfer->prepare() || curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
                transfer->finish(CURLE_FAILED_INIT);
                continue;
            }
            CURL* easy = transfer->easy;
            running.emplace(easy, std::move(transfer));
        }
        std::vector<CURL*> cancelled;
        for (const auto& [easy, transfer] : running) {
            if (transfer->cancelled->load()) cancelled.push_back(easy);
        }
        // Cancelled transfers end before curl_multi_perform, with the code that finish reports as
        // "Cancelled".
        for (CURL* easy : cancelled) end(easy, CURLE_ABORTED_BY_CALLBACK);

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) end(message->easy_handle, message->data.result);
        }
        // The poll waits up to 1000 ms for socket activity or a wakeup, so cancel flags are
        // checked about once a second even when nothing wakes the thread.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // On stop, the handles still running are detached before the map destroys their Transfers,
    // whose destructors free the easy handles.
    for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi, easy);
}

}  // namespace cloud
