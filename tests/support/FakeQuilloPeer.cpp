/*
 * Runs a real HTTP or HTTPS server on a loopback port and answers GET and POST requests from what
 * a test has scripted for each path. The constructor returns once the server is running, so base()
 * can be used straight away. A request is recorded, waits while its path is held, then takes the
 * oldest one-time answer, else the standing responder, else a 404. Answers go out whole, chunked,
 * padded or byte by byte. mutex_ guards the script and the record, which the test and the server's
 * threads share, and changed_ wakes waiting handlers on release and at shutdown.
 */
#include "FakeQuilloPeer.h"

#include <httplib.h>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <algorithm>

std::optional<std::string> FakeQuilloPeer::Request::header(const std::string& name) const {
    const auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

// A body that is not a JSON object gives an empty object, not an error.
QJsonObject FakeQuilloPeer::Request::json() const {
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

FakeQuilloPeer::FakeQuilloPeer() : server_(std::make_unique<httplib::Server>()) {
    listen();
}

FakeQuilloPeer::FakeQuilloPeer(const Tls& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.certificate.toUtf8().constData(),
                                                   tls.key.toUtf8().constData())),
      https_(true) {
    listen();
}

void FakeQuilloPeer::listen() {
    auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        Request request{in.method, in.path, in.target, {}, in.body};
        for (const auto& [name, value] : in.headers)
            request.headers.emplace(name, value);
        const Answer answer = respond(request);
        out.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            out.set_header(name, value);
        // The first match wins: a trickled answer ignores padding and chunking, while pad looks at
        // `chunked` itself. With neither body nor content type, no content is set at all.
        if (answer.trickle > std::chrono::milliseconds(0)) {
            trickle(out, answer);
        } else if (answer.padding > 0) {
            pad(out, answer);
        } else if (answer.chunked) {
            chunk(out, answer);
        } else if (!answer.body.empty() || !answer.contentType.empty()) {
            out.set_content(answer.body, answer.contentType);
        }
    };
    // Without it each answer's body waits for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    // The pattern matches any path, so unscripted ones also reach respond and are recorded.
    server_->Post(".*", handler);
    server_->Get(".*", handler);
    // Binding happens before the thread starts, so port_ is already known when the constructor
    // returns; the system picks a free port.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a server that is already listening.
    while (!server_->is_running())
        std::this_thread::yield();
}

// Sends one byte per call, after a pause: 100 bytes at 20 ms take at least 2 seconds. The body is
// captured by copy because the provider runs after the handler has returned. Answering false ends
// the response early, as at shutdown.
void FakeQuilloPeer::trickle(httplib::Response& out, const Answer& answer) {
    auto provider = [this, body = answer.body, interval = answer.trickle](size_t offset, size_t,
                                                                          httplib::DataSink& sink) {
        return pauseUnlessStopping(interval) && sink.is_writable() && sink.write(body.data() + offset, 1);
    };
    out.set_content_provider(answer.body.size(), answer.contentType, provider);
}

// Sends the body without announcing its length, in pieces of at most 64 KiB: 150 KiB goes as 64,
// 64 and 22, and the next call marks the end.
void FakeQuilloPeer::chunk(httplib::Response& out, const Answer& answer) {
    auto provider = [body = answer.body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
            sink.done();
            return true;
        }
        return sink.write(body.data() + offset, std::min<std::size_t>(64 * 1024, body.size() - offset));
    };
    out.set_chunked_content_provider(answer.contentType, provider);
}

// Follows the body with `padding` spaces, which leave a JSON body valid, and reuses one 64 KiB
// block of them so that a huge answer needs little memory. A 10-byte body with 100000 of padding
// goes as pieces of 10, 65536 and 34464.
void FakeQuilloPeer::pad(httplib::Response& out, const Answer& answer) {
    const std::size_t total = answer.body.size() + answer.padding;
    auto piece = [body = answer.body, total, spaces = std::string(64 * 1024, ' ')](size_t offset) {
        if (offset < body.size()) return std::string_view(body).substr(offset, 64 * 1024);
        return std::string_view(spaces).substr(0, std::min(spaces.size(), total - offset));
    };
    if (answer.chunked) {
        out.set_chunked_content_provider(answer.contentType,
                                         [piece, total](size_t offset, httplib::DataSink& sink) {
                                             if (offset >= total) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const std::string_view next = piece(offset);
                                             return sink.write(next.data(), next.size());
                                         });
    } else {
        out.set_content_provider(total, answer.contentType,
                                 [piece](size_t offset, size_t, httplib::DataSink& sink) {
                                     const std::string_view next = piece(offset);
                                     return sink.write(next.data(), next.size());
                                 });
    }
}

// True when the whole interval passed, false as soon as the peer is stopping, so a slow answer
// does not delay the destructor.
bool FakeQuilloPeer::pauseUnlessStopping(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, interval, [this] { return stopping_; });
}

void FakeQuilloPeer::hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
}

void FakeQuilloPeer::release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(path);
    }
    // Handlers held on different paths wait on the same condition, so all are woken and each
    // checks its own path again.
    changed_.notify_all();
}

FakeQuilloPeer::~FakeQuilloPeer() {
    {
        std::lock_guard lock(mutex_);
        // Set before the server is stopped: a held or trickling handler would otherwise keep its
        // thread busy, and the join below would wait for it.
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    thread_.join();
}

QUrl FakeQuilloPeer::base() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(https_ ? "https" : "http").arg(port_));
}

void FakeQuilloPeer::answer(const std::string& path, Answer answer) {
    answerWith(path, [answer](const Request&) { return answer; });
}

// One-time answers for a path queue up in order and are used before its standing one.
void FakeQuilloPeer::answerOnce(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    once_[path].push_back(std::move(answer));
}

void FakeQuilloPeer::answerWith(const std::string& path, Responder responder) {
    std::lock_guard lock(mutex_);
    standing_[path] = std::move(responder);
}

FakeQuilloPeer::Answer FakeQuilloPeer::respond(const Request& request) {
    Responder responder;
    {
        std::unique_lock lock(mutex_);
        // Recorded before the wait, so a test can see that a held request has arrived.
        requests_.push_back(request);
        changed_.wait(lock, [&] { return stopping_ || !held_.contains(request.path); });
        // Looked up after the wait, so an answer queued while the path was held still counts.
        auto& queued = once_[request.path];
        if (!queued.empty()) {
            Answer answer = std::move(queued.front());
            queued.pop_front();
            return answer;
        }
        const auto found = standing_.find(request.path);
        if (found == standing_.end())
            return json(404, R"({"error":"Nothing scripted here.","code":"NOT_SCRIPTED"})");
        // Copied out and called without the lock, so a responder may itself call the peer, for
        // example requests(), without a deadlock.
        responder = found->second;
    }
    return responder(request);
}

std::vector<FakeQuilloPeer::Request> FakeQuilloPeer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeQuilloPeer::Request> FakeQuilloPeer::requestsTo(const std::string& path) const {
    std::vector<Request> matching;
    for (const Request& request : requests()) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

FakeQuilloPeer::Answer FakeQuilloPeer::data(const QJsonObject& record, int status) {
    return Answer{status,
                  QJsonDocument(QJsonObject{{QStringLiteral("data"), record}}).toJson().toStdString()};
}

FakeQuilloPeer::Answer FakeQuilloPeer::json(int status, const std::string& body) {
    return Answer{status, body};
}

std::optional<FakeQuilloPeer::Tls> makeTestCertificates(const QString& folder) {
    const QDir dir(folder);
    auto openssl = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("openssl"), arguments);
        // A missing openssl, a run over 30 seconds and a non-zero exit all count as failure.
        return process.waitForFinished(30'000) && process.exitCode() == 0;
    };
    QFile extensions(dir.filePath("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) return std::nullopt;
    // Clients check the host against these alternative names, so the loopback address has to be
    // listed as an IP.
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    extensions.close();
    // The order matters: signing needs the authority's key and the server's request from the two
    // steps before. The first failure skips the rest.
    const bool made =
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                 "-days", "2", "-subj", "/CN=Wickly Test Authority"}) &&
        openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                 "-subj", "/CN=127.0.0.1"}) &&
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                 "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
    if (!made) return std::nullopt;
    return FakeQuilloPeer::Tls{dir.filePath("server.pem"), dir.filePath("server.key")};
}
