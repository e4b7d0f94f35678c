#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cloud {

// One HTTP POST: where, the headers ("Name: value") and the body.
struct HttpPost {
    std::string url;
    std::vector<std::string> headers;
    std::string body;
};

// What a POST came to: the status (0 when no answer came, with `failure` saying why) and the body, or that the
// body was longer than allowed (then it is empty).
struct HttpAnswer {
    long status = 0;
    std::string body;
    bool tooLarge = false;
    std::string failure;
};

// HTTP requests on a thread of their own (libcurl's multi interface), so that the reading of a reply is ours: a
// body is taken as it arrives and the transfer ends the moment it passes `maxBodyBytes` (said in its length or
// sent), whatever the server sends and however fast. No redirect is followed, no proxy is used, and only http and
// https are spoken. The thread starts with the first request and ends with the object; requests still running
// then end without an answer.
class HttpTransfers {
public:
    // Ends a request that has not answered yet; it then completes as failed. Any thread.
    class Cancel {
    public:
        void operator()() const;

    private:
        friend class HttpTransfers;
        std::weak_ptr<HttpTransfers> transfers_;
        std::shared_ptr<std::atomic<bool>> cancelled_;
    };

    explicit HttpTransfers(std::size_t maxBodyBytes);
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Starts `post`; `done` runs once, on the transfers' thread, with the answer. `done` must not own the transfers
    // (nor what owns them): they would end on their own thread, which their end joins.
    static Cancel start(const std::shared_ptr<HttpTransfers>& transfers, HttpPost post,
                        std::function<void(HttpAnswer)> done);

private:
    struct Transfer;
    void run();
    void wake();

    const std::size_t maxBodyBytes_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> pending_;  // under `mutex_`
    bool stopping_ = false;                           // under `mutex_`
    void* multi_ = nullptr;                           // the thread's multi handle; set under `mutex_`
    std::thread thread_;
};

}  // namespace cloud
