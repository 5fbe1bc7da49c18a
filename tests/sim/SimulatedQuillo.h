#pragma once

#include "QuilloState.h"
#include "SimRandom.h"
#include "SimTimeline.h"
#include "SimulatedQuilloOptions.h"
#include "agent/AgentClock.h"
#include "api/APITransport.h"
#include "api/NetworkTransport.h"

#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Quillo's server and the network between it and one Mac, on the world's side of the
// simulation. The server's state lives on the world's clock and acts the moment a request
// reaches it; the answer then travels back for a latency waited on the clock of the Wickly
// process that asked, so an answer never reaches a process that died meanwhile. Every time
// and every code, token and lease id the server makes comes from the timeline and the seed.
class SimulatedQuillo {
public:
    // One request as the world saw it. `acted`: it reached the server, which answered it
    // (whatever it answered). `status` is what reached Wickly: 0 when no answer did.
    struct Request {
        Instant at;
        QString path;
        std::optional<QString> token;
        bool acted = false;
        int status = 0;
    };

    // The live transport's deadline: an answer later than it is never read.
    static constexpr std::chrono::milliseconds deadline = NetworkTransport::defaultDeadline;

    SimulatedQuillo(SimTimeline& timeline, SimRandom random, SimulatedQuilloOptions options);
    SimulatedQuillo(const SimulatedQuillo&) = delete;
    SimulatedQuillo& operator=(const SimulatedQuillo&) = delete;

    void setFaultsOn(bool on) { faultsOn_ = on; }
    bool faultsOn() const { return faultsOn_; }

    // One Wickly process's way to the server: it posts to the path the client has under its
    // base, and waits on `processClock`. The transport must not outlive this object.
    std::shared_ptr<APITransport> transport(std::shared_ptr<AgentClock> processClock);

    // What the user's browser does with the connect page Wickly opened: the quillomac://
    // callback, or none when the page refuses it.
    std::optional<QUrl> approve(const QUrl& connectPage);

    // The server itself: enqueue, addContacts, setLimits, setPause, setHold, signOut ...
    QuilloState& state() { return state_; }
    const QuilloState& state() const { return state_; }
    const std::vector<Request>& requests() const { return requests_; }

    // The exchange behind every transport's post.
    QCoro::Task<Result<HttpAnswer, APIError>> exchange(QString path, QJsonObject body,
                                                       std::optional<QString> token,
                                                       std::shared_ptr<AgentClock> processClock);

private:
    enum class Fault { none, lostBeforeServer, lostAfterServer, serverError, signedOut, slow, malformed };

    // What happens to one request, drawn whole when it is posted.
    struct Fate {
        Fault fault = Fault::none;
        bool acts = true;
        std::chrono::milliseconds latency{0};
        int variant = 0;  // which 5xx status or broken body
    };

    Fate drawFate(bool carriesToken);
    DevAnswer serve(const QString& path, const QByteArray& body, const QString& token);
    static HttpAnswer serverError(int variant);
    static HttpAnswer malformed(int variant, const QByteArray& realBody);

    SimTimeline& timeline_;
    SimRandom random_;        // the network's and the faults' draws
    SimRandom serverRandom_;  // the server's codes, tokens and lease ids, apart from the faults
    SimulatedQuilloOptions options_;
    QuilloState state_;
    bool faultsOn_ = false;
    std::vector<Request> requests_;
};
