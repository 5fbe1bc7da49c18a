#include "DevServer.h"

#include <httplib.h>
#include <QJsonDocument>
#include <QSaveFile>
#include <chrono>
#include <thread>
#include <tuple>

namespace {

QByteArray bodyOf(const httplib::Request& in) {
    return QByteArray::fromStdString(in.body);
}

QString queryValue(const httplib::Request& in, const char* key) {
    // A missing parameter and an empty one both give an empty string.
    return in.has_param(key) ? QString::fromStdString(in.get_param_value(key)) : QString();
}

QString cookie(const httplib::Request& in, const QString& name) {
    const QString header = QString::fromStdString(in.get_header_value("Cookie"));
    for (const QString& part : header.split(u';')) {
        const QString pair = part.trimmed();
        // The "=" in the comparison keeps a longer name with the same beginning from matching. Any
        // further "=" stays in the value: quillo_session=ab=c gives ab=c.
        if (pair.startsWith(name + u'=')) return pair.mid(name.size() + 1);
    }
    return {};
}

// The dev API's JSON body; a 400 when it is not JSON.
std::optional<QJsonValue> devBody(const httplib::Request& in) {
    const QJsonDocument document = QJsonDocument::fromJson(bodyOf(in));
    if (document.isObject()) return document.object();
    if (document.isArray()) return document.array();
    return std::nullopt;
}

// The headers every request of the Mac's API carries.
std::optional<WireFault> headerFault(const httplib::Request& in) {
    auto fault = [](const QString& message) { return WireFault{QStringLiteral("WIRE_FORMAT"), message}; };
    // The comparison is exact, so "application/json; charset=utf-8" is a fault as well. The first
    // header that differs is the one reported.
    if (in.get_header_value("Content-Type") != "application/json")
        return fault(QStringLiteral("the Content-Type header is not application/json"));
    if (in.get_header_value("Accept") != "application/json")
        return fault(QStringLiteral("the Accept header is not application/json"));
    if (!QString::fromStdString(in.get_header_value("User-Agent"))
             .startsWith(QStringLiteral("QuilloForMac/")))
        return fault(QStringLiteral("the User-Agent header does not begin with QuilloForMac/"));
    return std::nullopt;
}

QString bearerToken(const httplib::Request& in) {
    const std::string authorization = in.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    // The scheme is matched with its capital and one space. Without it the token is empty, and the
    // called endpoint decides what that means.
    return authorization.starts_with(bearer) ? QString::fromStdString(authorization.substr(bearer.size()))
                                             : QString();
}

void send(const DevAnswer& answer, httplib::Response& out) {
    out.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        out.set_header(name, value);
    // With an empty body, as in a redirect, no content type is set.
    if (!answer.body.isEmpty()) out.set_content(answer.body.toStdString(), answer.contentType.toStdString());
}

// The status line and headers, then the connection closes before the body: the client has no
// answer, although the request took effect. Headers first: a close before any byte may be taken
// for a stale kept-alive connection, and the request sent again.
void sendDropped(const DevAnswer& answer, httplib::Response& out) {
    out.status = answer.status;
    // Returning false at the first call makes httplib abandon the response once the headers are
    // out. Chunked coding needs no length announced beforehand.
    out.set_chunked_content_provider(answer.contentType.toStdString(),
                                     [](size_t, httplib::DataSink&) { return false; });
}

// The status line and headers at once, then one space a second for `seconds` seconds (JSON
// allows the leading white space), then the body: a client that waits that long gets the answer
// whole, while an idle-transfer time-out never fires.
void sendTrickled(const DevAnswer& answer, int seconds, httplib::Response& out) {
    out.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        out.set_header(name, value);
    const std::string body = answer.body.toStdString();
    const size_t spaces = static_cast<size_t>(seconds);
    // The announced length must count the spaces. With 3 seconds and a 20-byte body it is 23:
    // offsets 0, 1 and 2 each wait and write a space, and offset 3 starts the body at its byte 0.
    // The lambda holds copies because httplib calls it after this function has returned.
    out.set_content_provider(spaces + body.size(), answer.contentType.toStdString(),
                             [body, spaces](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < spaces) {
                                     std::this_thread::sleep_for(std::chrono::seconds(1));
                                     return sink.write(" ", 1);
                                 }
                                 return sink.write(body.data() + (offset - spaces),
                                                   body.size() - (offset - spaces));
                             });
}

}  // namespace

DevServer::DevServer(const Options& options)
    : options_(options), server_(std::make_unique<httplib::Server>()) {}

DevServer::~DevServer() = default;

int DevServer::bind() {
    // Without it each answer's body waits for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    // A trickled answer holds its thread for minutes, and a client that gives up and asks again
    // starts another: enough threads that trickles never leave the API without one.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Port 0 asks the system for a free port. A failed bind gives 0 or a negative number, and both
    // leave as 0 below, before any state exists.
    port_ = options_.port == 0 ? server_->bind_to_any_port("127.0.0.1")
                               : (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : 0);
    if (port_ <= 0) return port_ = 0;
    // Has to follow the bind, as base() contains the port, and precede route(), which takes the
    // state's address.
    state_ = std::make_unique<QuilloState>(QUrl(base()), options_.state);
    route();
    return port_;
}

QString DevServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void DevServer::serve() {
    // Written before listening starts, when no handler can be running, so this call does without
    // mutex_. It needs the state made by a successful bind().
    writeStateFile();
    server_->listen_after_bind();
}

void DevServer::stop() {
    server_->stop();
}

// Needs bind() first, which creates state_. Returns nothing on success and otherwise the reason,
// which for a seed the state refuses is the JSON body of its answer.
std::optional<QString> DevServer::seed(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) return QStringLiteral("the seed is not a JSON object");
    std::lock_guard lock(mutex_);
    const DevAnswer answer = state_->seed(document.object());
    if (answer.status != 200) return QString::fromUtf8(answer.body);
    return std::nullopt;
}

// Runs work with mutex_ held, so requests on different threads take turns at the state. Counting
// and writing the file happen under the same lock, and the count comes first so that the file
// includes it.
DevAnswer DevServer::locked(const httplib::Request& in, const std::function<DevAnswer()>& work) {
    std::lock_guard lock(mutex_);
    DevAnswer answer = work();
    if (answer.violation)
        state_->countViolation(QString::fromStdString(in.method), QString::fromStdString(in.path),
                               *answer.violation);
    // A GET without a violation leaves the file as it was.
    if (in.method == "POST" || answer.violation) writeStateFile();
    return answer;
}

void DevServer::answer(const httplib::Request& in, httplib::Response& out,
                       const std::function<DevAnswer()>& work) {
    send(locked(in, work), out);
}

// The work decides the fault under the lock and leaves it in the two locals, which pick the way of
// sending once the lock is gone. A trickle can therefore sleep for its whole length without
// holding up other requests.
void DevServer::answerMac(const httplib::Request& in, httplib::Response& out, Faults faults,
                          const std::function<DevAnswer(const QString&)>& call) {
    using Fault = FaultPlan::Fault;
    Fault fault = Fault::none;
    int trickleSeconds = 0;
    const DevAnswer answer = locked(in, [&] {
        // Comes before the draw, so a request with wrong headers uses up no fault.
        if (auto headers = headerFault(in)) return DevAnswer::broken(*headers);
        const QString token = bearerToken(in);
        // Only a request that would be served meets a fault; an unknown token is signed out anyway.
        if (faults != Faults::none && state_->knows(token)) fault = faults_.draw(faults == Faults::any);
        trickleSeconds = faults_.settings().trickleSeconds;
        // This fault and the sign-out return without running the call. For a dropped or trickled
        // answer the call does run, and only the delivery differs.
        if (fault == Fault::serverError)
            return DevAnswer::refusal(503, QStringLiteral("SERVER_ERROR"),
                                      QStringLiteral("Quillo is having trouble. Try again in a moment."));
        if (fault == Fault::signOut) return state_->signOut(token);
        return call(token);
    });
    if (fault == Fault::dropAfterAct) return sendDropped(answer, out);
    if (fault == Fault::trickle) return sendTrickled(answer, trickleSeconds, out);
    send(answer, out);
}

// Runs inside answer(), so the settings change under the lock that answerMac() draws under.
// Settings that cannot be read leave the old ones in force.
DevAnswer DevServer::setFaults(const httplib::Request& in) {
    const QJsonDocument document = QJsonDocument::fromJson(bodyOf(in));
    // A body that is not an object goes in as JSON null, leaving the refusal to
    // FaultSettings::read().
    auto settings = FaultSettings::read(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    if (!settings) return DevAnswer::refusal(400, QStringLiteral("DEV_BAD_REQUEST"), settings.error());
    faults_.set(*settings);
    return DevAnswer::json(settings->toJson());
}

// The one source for both GET /dev/state and the state file, so the two have the same content.
QJsonObject DevServer::stateRead() {
    QJsonObject read = state_->toJson();
    read.insert(QStringLiteral("faults"), faults_.counts());
    return read;
}

// httplib takes the first registered pattern that matches, so a catch-all must stay below the
// specific paths it covers. The handlers outlive this function and capture by value; the inner
// lambdas capture by reference because they run before answer() or answerMac() returns.
void DevServer::route() {
    using httplib::Request;
    using httplib::Response;
    QuilloState* state = state_.get();

    // The token is ignored and no fault is drawn here, since pairing is done with the codes in the
    // body.
    server_->Post("/api/mac/connect", [this, state](const Request& in, Response& out) {
        answerMac(in, out, Faults::none, [&](const QString&) { return state->connect(bodyOf(in)); });
    });
    server_->Post(R"(/api/mac/texts/([^/]+)/report)", [this, state](const Request& in, Response& out) {
        const QString textId = QString::fromStdString(in.matches[1].str());  // already decoded
        answerMac(in, out, Faults::any,
                  [&](const QString& token) { return state->report(token, textId, bodyOf(in)); });
    });
    // The endpoints that take a token and a body and nothing else.
    using Endpoint = DevAnswer (QuilloState::*)(const QString& token, const QByteArray& body);
    // Of these, claim alone may have its answer dropped after it took effect; the report route
    // above allows that too.
    const std::tuple<const char*, Endpoint, Faults> endpoints[] = {
        {"/api/mac/check-in", &QuilloState::checkIn, Faults::anyButDrop},
        {"/api/mac/claim", &QuilloState::claim, Faults::any},
        {"/api/mac/copies", &QuilloState::copies, Faults::anyButDrop},
        {"/api/mac/pause", &QuilloState::pause, Faults::anyButDrop},
    };
    for (const auto& [path, endpoint, faults] : endpoints) {
        server_->Post(path, [this, state, endpoint, faults](const Request& in, Response& out) {
            answerMac(in, out, faults,
                      [&](const QString& token) { return (state->*endpoint)(token, bodyOf(in)); });
        });
    }
    // Answers POSTs to paths not registered above. It goes through answer(), so the headers are
    // not checked and the 404 does not count as a violation.
    server_->Post(R"(/api/mac/.*)", [this](const Request& in, Response& out) {
        answer(in, out, [] {
            return DevAnswer::refusal(404, QStringLiteral("NO_SUCH_ENDPOINT"),
                                      QStringLiteral("There is no such endpoint."));
        });
    });

    server_->Get("/settings/integrations/mac/connect", [this, state](const Request& in, Response& out) {
        answer(in, out, [&] { return state->connectPage(queryValue(in, "code"), queryValue(in, "name")); });
    });
    // Must stay above the /mac/ pattern below, which would match this path as well.
    server_->Get("/mac/open", [this, state](const Request& in, Response& out) {
        answer(in, out, [&] { return state->openWindow(queryValue(in, "code"), queryValue(in, "next")); });
    });
    server_->Get(R"(/mac/.*)", [this, state](const Request& in, Response& out) {
        answer(in, out, [&] {
            return state->macPage(QString::fromStdString(in.path),
                                  cookie(in, QStringLiteral("quillo_session")));
        });
    });
    server_->Get("/", [this, state](const Request& in, Response& out) {
        answer(in, out, [&] { return state->dashboard(); });
    });
    server_->Get("/dev/state", [this](const Request& in, Response& out) {
        answer(in, out, [&] { return DevAnswer::json(stateRead()); });
    });
    server_->Get(R"(/dev/pictures/([^/]+))", [this, state](const Request& in, Response& out) {
        answer(in, out, [&] { return state->picture(QString::fromStdString(in.matches[1].str())); });
    });

    using Step = DevAnswer (QuilloState::*)(const QJsonValue&);
    // Each step takes just the parsed JSON, so a new one of that shape needs only a row here. The
    // loop below turns an unreadable body into a 400 before the step is reached.
    const std::pair<const char*, Step> devSteps[] = {
        {"/dev/texts", &QuilloState::enqueue},      {"/dev/contacts", &QuilloState::addContacts},
        {"/dev/pause", &QuilloState::setPause},     {"/dev/hold", &QuilloState::setHold},
        {"/dev/look", &QuilloState::setLook},       {"/dev/limits", &QuilloState::setLimits},
        {"/dev/copying", &QuilloState::setCopying}, {"/dev/clock", &QuilloState::advanceClock},
    };
    for (const auto& [path, step] : devSteps) {
        server_->Post(path, [this, state, step](const Request& in, Response& out) {
            answer(in, out, [&] {
                const auto body = devBody(in);
                if (!body)
                    return DevAnswer::refusal(400, QStringLiteral("DEV_BAD_REQUEST"),
                                              QStringLiteral("The body is not JSON."));
                return (state->*step)(*body);
            });
        });
    }
    server_->Post("/dev/sign-out", [this, state](const Request& in, Response& out) {
        answer(in, out, [&] { return state->signOutAll(); });
    });
    server_->Post("/dev/faults", [this](const Request& in, Response& out) {
        answer(in, out, [&] { return setFaults(in); });
    });
}

// QSaveFile writes to a temporary file and replaces the old one at commit(), so a reader never
// meets a half-written state. If the file cannot be opened, the request goes on and the previous
// file stays.
void DevServer::writeStateFile() {
    if (!options_.stateFile) return;
    QSaveFile file(*options_.stateFile);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(stateRead()).toJson());
    file.commit();
}
