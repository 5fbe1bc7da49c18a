#include "DevServer.h"

#include <httplib.h>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

QByteArray bodyOf(const httplib::Request& in) {
    return QByteArray::fromStdString(in.body);
}

QString queryValue(const httplib::Request& in, const char* key) {
    return in.has_param(key) ? QString::fromStdString(in.get_param_value(key)) : QString();
}

QString cookie(const httplib::Request& in, const QString& name) {
    const QString header = QString::fromStdString(in.get_header_value("Cookie"));
    for (const QString& part : header.split(u';')) {
        const QString pair = part.trimmed();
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
    if (in.get_header_value("Content-Type") != "application/json")
        return fault(QStringLiteral("the Content-Type header is not application/json"));
    if (in.get_header_value("Accept") != "application/json")
        return fault(QStringLiteral("the Accept header is not application/json"));
    if (!QString::fromStdString(in.get_header_value("User-Agent"))
             .startsWith(QStringLiteral("QuilloForMac/")))
        return fault(QStringLiteral("the User-Agent header does not begin with QuilloForMac/"));
    return std::nullopt;
}

}  // namespace

DevServer::DevServer(const Options& options)
    : options_(options), server_(std::make_unique<httplib::Server>()) {}

DevServer::~DevServer() = default;

int DevServer::bind() {
    // Without it each answer's body waits for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    port_ = options_.port == 0 ? server_->bind_to_any_port("127.0.0.1")
                               : (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : 0);
    if (port_ <= 0) return port_ = 0;
    state_ = std::make_unique<QuilloState>(QUrl(base()), options_.state);
    route();
    return port_;
}

QString DevServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void DevServer::serve() {
    writeStateFile();
    server_->listen_after_bind();
}

void DevServer::stop() {
    server_->stop();
}

std::optional<QString> DevServer::seed(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) return QStringLiteral("the seed is not a JSON object");
    std::lock_guard lock(mutex_);
    const DevAnswer answer = state_->seed(document.object());
    if (answer.status != 200) return QString::fromUtf8(answer.body);
    return std::nullopt;
}

void DevServer::answer(const httplib::Request& in, httplib::Response& out,
                       const std::function<DevAnswer()>& work) {
    DevAnswer answer;
    {
        std::lock_guard lock(mutex_);
        answer = work();
        if (answer.violation)
            state_->countViolation(QString::fromStdString(in.method), QString::fromStdString(in.path),
                                   *answer.violation);
        if (in.method == "POST" || answer.violation) writeStateFile();
    }
    out.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        out.set_header(name, value);
    if (!answer.body.isEmpty()) out.set_content(answer.body.toStdString(), answer.contentType.toStdString());
}

DevAnswer DevServer::macApi(const httplib::Request& in,
                            const std::function<DevAnswer(const QString&)>& call) {
    const std::string authorization = in.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    const QString token = authorization.starts_with(bearer)
                              ? QString::fromStdString(authorization.substr(bearer.size()))
                              : QString();
    if (auto fault = headerFault(in)) return DevAnswer::broken(*fault);
    return call(token);
}

void DevServer::route() {
    using httplib::Request;
    using httplib::Response;
    QuilloState* state = state_.get();

    server_->Post("/api/mac/connect", [this, state](const Request& in, Response& out) {
        answer(in, out,
               [&] { return macApi(in, [&](const QString&) { return state->connect(bodyOf(in)); }); });
    });
    server_->Post(R"(/api/mac/texts/([^/]+)/report)", [this, state](const Request& in, Response& out) {
        const QString textId = QString::fromStdString(in.matches[1].str());  // already decoded
        answer(in, out, [&] {
            return macApi(in, [&](const QString& token) { return state->report(token, textId, bodyOf(in)); });
        });
    });
    // The endpoints that take a token and a body and nothing else.
    using Endpoint = DevAnswer (QuilloState::*)(const QString& token, const QByteArray& body);
    const std::pair<const char*, Endpoint> endpoints[] = {
        {"/api/mac/check-in", &QuilloState::checkIn},
        {"/api/mac/claim", &QuilloState::claim},
        {"/api/mac/copies", &QuilloState::copies},
        {"/api/mac/pause", &QuilloState::pause},
    };
    for (const auto& [path, endpoint] : endpoints) {
        server_->Post(path, [this, state, endpoint](const Request& in, Response& out) {
            answer(in, out, [&] {
                return macApi(in,
                              [&](const QString& token) { return (state->*endpoint)(token, bodyOf(in)); });
            });
        });
    }
    server_->Post(R"(/api/mac/.*)", [this, state](const Request& in, Response& out) {
        answer(in, out, [] {
            return DevAnswer::refusal(404, QStringLiteral("NO_SUCH_ENDPOINT"),
                                      QStringLiteral("There is no such endpoint."));
        });
    });

    server_->Get("/settings/integrations/mac/connect", [this, state](const Request& in, Response& out) {
        answer(in, out, [&] { return state->connectPage(queryValue(in, "code"), queryValue(in, "name")); });
    });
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
    server_->Get("/dev/state", [this, state](const Request& in, Response& out) {
        answer(in, out, [&] { return DevAnswer::json(state->toJson()); });
    });
    server_->Get(R"(/dev/pictures/([^/]+))", [this, state](const Request& in, Response& out) {
        answer(in, out, [&] { return state->picture(QString::fromStdString(in.matches[1].str())); });
    });

    using Step = DevAnswer (QuilloState::*)(const QJsonValue&);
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
}

void DevServer::writeStateFile() {
    if (!options_.stateFile) return;
    QSaveFile file(*options_.stateFile);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(state_->toJson()).toJson());
    file.commit();
}
