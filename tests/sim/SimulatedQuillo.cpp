/*
 * Answers a client's posts in simulated time, with latencies and faults drawn from a seed.
 * exchange() carries each post: it logs the request, draws its fate, lets the server state act at
 * once through serve(), swaps the answer where the fate says so, then waits on the asking
 * process's clock before giving an answer or an error. approve() is a separate way in for the
 * browser's connect page, with no latency, fault or log entry. A seed repeats a run only while the
 * number and order of draws stay the same.
 */
#include "SimulatedQuillo.h"

#include "SimulatedTransport.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <array>

using namespace std::chrono;

namespace {

// The messages the live transport gives when no answer comes.
const QString unreachable = QStringLiteral("UNREACHABLE");
const QString refused = QStringLiteral("Connection refused");
const QString closed = QStringLiteral("Connection closed");
const QString tooLate = QStringLiteral("Quillo didn't answer in time.");
const QString processEnded = QStringLiteral("Wickly ended before Quillo answered.");

const QString reportPrefix = QStringLiteral("/api/mac/texts/");
const QString reportSuffix = QStringLiteral("/report");
const QString connectPagePath = QStringLiteral("/settings/integrations/mac/connect");

QDateTime dateTimeOf(Instant at) {
    return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(at.time_since_epoch()).count(),
                                          Qt::UTC);
}

// Dropping 11 bits of a 64-bit draw leaves 53, which a double holds exactly, so the result is at
// least 0 and below 1. A chance of 1 therefore hits on every draw and a chance of 0 on none.
double uniform(SimRandom& random) {
    return double(random.next() >> 11) * 0x1.0p-53;
}

}  // namespace

// Members initialise in the order the header declares them, and that order matters: the server's
// generator is split off first, then the options get their clock and random hooks, and only then
// is the state built from those options. The random hook captures this, which is one reason the
// object can't be copied.
SimulatedQuillo::SimulatedQuillo(SimTimeline& timeline, SimRandom random, SimulatedQuilloOptions options)
    : timeline_(timeline),
      random_(random),
      serverRandom_(random_.split()),
      options_([&] {
          options.server.clock = [&timeline] { return dateTimeOf(timeline.now()); };
          options.server.random = [this](quint32 bound) { return quint32(serverRandom_.below(bound)); };
          return std::move(options);
      }()),
      state_(options_.base, options_.server) {}

std::shared_ptr<APITransport> SimulatedQuillo::transport(std::shared_ptr<AgentClock> processClock) {
    return std::make_shared<SimulatedTransport>(*this, std::move(processClock));
}

std::optional<QUrl> SimulatedQuillo::approve(const QUrl& connectPage) {
    if (connectPage.path() != connectPagePath) return std::nullopt;
    const QUrlQuery query(connectPage);
    const DevAnswer page =
        state_.connectPage(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
                           query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded));
    if (page.violation) state_.countViolation(QStringLiteral("GET"), connectPagePath, *page.violation);
    // The page approves by redirecting to the app's own scheme. A redirect elsewhere, or no
    // Location header, counts as a refusal.
    for (const auto& [name, value] : page.headers) {
        if (name != "Location") continue;
        const QUrl callback(QString::fromStdString(value));
        if (callback.scheme() == u"quillomac") return callback;
    }
    return std::nullopt;
}

SimulatedQuillo::Fate SimulatedQuillo::drawFate(bool carriesToken) {
    Fate fate;
    // The latency is drawn before the faults are looked at, so a request costs this draw even with
    // faults off.
    fate.latency = milliseconds(random_.between(20, 500));
    if (!faultsOn_) return fate;
    const std::array<std::pair<Fault, double>, 6> chances = {{
        {Fault::lostBeforeServer, options_.lostBeforeServer},
        {Fault::lostAfterServer, options_.lostAfterServer},
        {Fault::serverError, options_.serverError},
        {Fault::signedOut, options_.signedOut},
        {Fault::slow, options_.slow},
        {Fault::malformed, options_.malformed},
    }};
    // One draw picks at most one fault by walking the chances as adjoining slices. With the
    // default chances a draw of 0.05 passes lostBeforeServer (leaving 0.03) and lostAfterServer
    // (leaving 0.01), then falls under serverError's 0.02. A draw that outlasts all the slices
    // leaves the fault at none.
    double draw = uniform(random_);
    for (const auto& [fault, chance] : chances) {
        if (draw < chance) {
            fate.fault = fault;
            break;
        }
        draw -= chance;
    }
    switch (fate.fault) {
        case Fault::lostBeforeServer:
            fate.acts = false;
            break;
        case Fault::serverError:
            fate.acts = false;
            fate.variant = int(random_.below(6));
            break;
        case Fault::signedOut:
            // Only a request with a token can be signed out; without one it goes through as if no
            // fault had been drawn. exchange() relies on this when it dereferences the token.
            if (carriesToken)
                fate.acts = false;
            else
                fate.fault = Fault::none;
            break;
        case Fault::slow:
            fate.latency = milliseconds(random_.between(5'000, 120'000));
            // Past the deadline the client cannot tell whether the request ever arrived.
            fate.acts = fate.latency < deadline || random_.chance(0.5);
            break;
        case Fault::malformed:
            fate.variant = int(random_.below(5));
            break;
        case Fault::none:
        case Fault::lostAfterServer:
            break;
    }
    return fate;
}

DevAnswer SimulatedQuillo::serve(const QString& path, const QByteArray& body, const QString& token) {
    using Endpoint = DevAnswer (QuilloState::*)(const QString& token, const QByteArray& body);
    static const std::array<std::pair<QString, Endpoint>, 4> endpoints = {{
        {QStringLiteral("/api/mac/check-in"), &QuilloState::checkIn},
        {QStringLiteral("/api/mac/claim"), &QuilloState::claim},
        {QStringLiteral("/api/mac/copies"), &QuilloState::copies},
        {QStringLiteral("/api/mac/pause"), &QuilloState::pause},
    }};
    if (path == u"/api/mac/connect") return state_.connect(body);
    for (const auto& [endpointPath, endpoint] : endpoints) {
        if (path == endpointPath) return (state_.*endpoint)(token, body);
    }
    // The length check keeps the prefix and suffix from sharing a slash and rules out an empty id.
    // They take 15 and 7 characters, so "/api/mac/texts/report" (21) and "/api/mac/texts//report"
    // (22) both end in the 404 below.
    if (path.startsWith(reportPrefix) && path.endsWith(reportSuffix) &&
        path.size() > reportPrefix.size() + reportSuffix.size()) {
        const QStringView encoded = QStringView(path).mid(
            reportPrefix.size(), path.size() - reportPrefix.size() - reportSuffix.size());
        // The slash is looked for before decoding, so an id may hold an encoded one (%2F), while a
        // raw one makes it another path.
        if (!encoded.contains(u'/'))
            return state_.report(token, QUrl::fromPercentEncoding(encoded.toUtf8()), body);
    }
    return DevAnswer::refusal(404, QStringLiteral("NO_SUCH_ENDPOINT"),
                              QStringLiteral("There is no such endpoint."));
}

// Variants 0 to 2 carry the server's JSON refusal, 3 to 5 an HTML page as a proxy might send.
// Variant 4 gives 4 % 3 = 1, so 502 with HTML.
HttpAnswer SimulatedQuillo::serverError(int variant) {
    static const std::array<int, 3> statuses = {500, 502, 503};
    const int status = statuses[variant % 3];
    if (variant < 3) {
        const DevAnswer refusal =
            DevAnswer::refusal(status, QStringLiteral("SERVER_ERROR"),
                               QStringLiteral("Quillo is having trouble. Try again in a moment."));
        return HttpAnswer{refusal.status, refusal.body};
    }
    return HttpAnswer{status, QByteArrayLiteral("<html><head><title>Bad Gateway</title></head>"
                                                "<body><h1>The server is not answering.</h1></body></html>")};
}

HttpAnswer SimulatedQuillo::malformed(int variant, const QByteArray& realBody) {
    switch (variant) {
        case 0:
            // Half of a JSON object has lost its closing brace, so it no longer parses.
            return HttpAnswer{200, realBody.left(realBody.size() / 2)};
        case 1:
            return HttpAnswer{200, QByteArrayLiteral("{\"data\":5}")};
        case 2:
            return HttpAnswer{200, QByteArray()};
        case 3:
            return HttpAnswer{200, QByteArrayLiteral("[]")};
        default:
            return HttpAnswer{200, QByteArrayLiteral("<html><body>Sign in to the network</body></html>")};
    }
}

QCoro::Task<Result<HttpAnswer, APIError>> SimulatedQuillo::exchange(
    QString path, QJsonObject body, std::optional<QString> token, std::shared_ptr<AgentClock> processClock) {
    // Kept as an index because other exchanges may append while this one is suspended, and a
    // growing vector would invalidate a reference.
    const std::size_t index = requests_.size();
    requests_.push_back(Request{timeline_.now(), path, token, false, 0});
    const bool carriesToken = token && !token->isEmpty();
    const Fate fate = drawFate(carriesToken);

    HttpAnswer answer;
    // The server acts before the wait below, so its state changes at the moment of posting, even
    // when the answer is lost later.
    if (fate.acts) {
        const DevAnswer served =
            serve(path, QJsonDocument(body).toJson(QJsonDocument::Compact), token.value_or(QString()));
        if (served.violation) state_.countViolation(QStringLiteral("POST"), path, *served.violation);
        requests_[index].acted = true;
        answer = HttpAnswer{served.status, served.body};
    }
    if (fate.fault == Fault::signedOut) {
        const DevAnswer refusal = state_.signOut(*token);
        answer = HttpAnswer{refusal.status, refusal.body};
    } else if (fate.fault == Fault::serverError) {
        answer = serverError(fate.variant);
    } else if (fate.fault == Fault::malformed && answer.status >= 200 && answer.status <= 299) {
        answer = malformed(fate.variant, answer.body);
    }

    // The client stops waiting at the deadline, so a latency of 120 s costs it no more than that.
    // A latency equal to the deadline already counts as too late.
    const milliseconds wait = std::min(fate.latency, deadline);
    const std::shared_ptr<CancelState> noCancel;
    const bool alive = co_await processClock->sleep(wait, noCancel);
    // This check comes first: a process that has ended gets this error whatever the fate was.
    if (!alive) co_return std::unexpected(APIError{0, unreachable, processEnded});
    if (fate.latency >= deadline) co_return std::unexpected(APIError{0, unreachable, tooLate});
    if (fate.fault == Fault::lostBeforeServer) co_return std::unexpected(APIError{0, unreachable, refused});
    if (fate.fault == Fault::lostAfterServer) co_return std::unexpected(APIError{0, unreachable, closed});
    // Reached only when an answer arrives, so the logged status stays 0 on each of the error paths
    // above.
    requests_[index].status = answer.status;
    co_return answer;
}
