#pragma once

#include <QJsonObject>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

// A stand-in for Quillo's server on loopback, on a port of the system's choosing. Each path
// is answered from a script: one-time answers first, in order, then the standing answer.
// Every request is recorded as it arrived. Unscripted paths are answered 404.
class FakeQuilloPeer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers = {};
        // When set, the headers go at once and the body one byte per interval, so that bytes
        // keep coming; it stops when the client has gone or the peer is shutting down.
        std::chrono::milliseconds trickle{0};
        // When set, the body goes in chunks, with no Content-Length announcing its size.
        bool chunked = false;
        // When set, this many spaces follow the body, made as they are sent: an answer of any
        // size that costs the peer no memory.
        std::size_t padding = 0;
    };

    struct Request {
        std::string method;
        std::string path;    // decoded
        std::string target;  // as sent, escapes and all
        std::multimap<std::string, std::string> headers;
        std::string body;

        std::optional<std::string> header(const std::string& name) const;
        QJsonObject json() const;
    };

    using Responder = std::function<Answer(const Request&)>;

    // The files of a server certificate and its key, for a peer that speaks https.
    struct Tls {
        QString certificate;
        QString key;
    };

    FakeQuilloPeer();
    explicit FakeQuilloPeer(const Tls& tls);
    ~FakeQuilloPeer();
    FakeQuilloPeer(const FakeQuilloPeer&) = delete;
    FakeQuilloPeer& operator=(const FakeQuilloPeer&) = delete;

    int port() const { return port_; }
    QUrl base() const;

    void answer(const std::string& path, Answer answer);
    void answerOnce(const std::string& path, Answer answer);
    void answerWith(const std::string& path, Responder responder);
    // Requests to `path` are recorded as they come and then wait, unanswered, until release()
    // or until the peer shuts down: a test that ends early can never leave one hanging.
    void hold(const std::string& path);
    void release(const std::string& path);

    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& path) const;

    // {"data": record} with status 200.
    static Answer data(const QJsonObject& record, int status = 200);
    static Answer json(int status, const std::string& body);

private:
    void listen();
    Answer respond(const Request& request);
    void trickle(httplib::Response& out, const Answer& answer);
    void chunk(httplib::Response& out, const Answer& answer);
    void pad(httplib::Response& out, const Answer& answer);
    // Waits `interval`; false when the peer began shutting down meanwhile.
    bool pauseUnlessStopping(std::chrono::milliseconds interval);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool https_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // the peer began shutting down, or a hold was released
    bool stopping_ = false;
    std::set<std::string> held_;
    std::map<std::string, std::deque<Answer>> once_;
    std::map<std::string, Responder> standing_;
    std::vector<Request> requests_;
};

// Makes a certificate authority and a certificate it signed for 127.0.0.1 and localhost in
// `folder` with the openssl program; the authority's certificate is "ca.pem".
std::optional<FakeQuilloPeer::Tls> makeTestCertificates(const QString& folder);
