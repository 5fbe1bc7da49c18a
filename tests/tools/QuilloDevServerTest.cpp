// Runs the real quillo-dev-server and talks to it as Wickly does: Wickly's own API client for
// the Mac's requests, so its encoders meet the server's strict reading and its decoders read
// the server's answers, and plain HTTP for the browser's pages and the dev API.
#include "DevServerProcess.h"
#include "EventLoop.h"
#include "api/APIClient.h"
#include "messages/ContactMatcher.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <thread>

using namespace std::chrono;

namespace {

// The system clock may tick finer than Instant does, and chrono refuses to narrow a time point
// unasked, so the cast is spelled out; it drops the fraction.
Instant now() {
    return time_point_cast<Instant::duration>(system_clock::now());
}

// A text that does not parse, or that holds an array, gives an empty object and no error, so a
// slip in a literal shows up as a posted {} rather than as a parse failure.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// The same for a list: a text that holds an object comes back as an empty array.
QJsonArray array(const char* json) {
    return QJsonDocument::fromJson(json).array();
}

// An answer's status and its body in the pieces it arrived in.
struct PiecedReply {
    // Stays 0 when the exchange failed before it could be completed.
    int status = 0;
    std::vector<std::string> pieces;

    // Joins the pieces before parsing, since a piece may end in the middle of a value. Spaces
    // trickled ahead of the answer do no harm, because JSON allows white space before the first
    // brace.
    QJsonObject json() const {
        std::string body;
        for (const std::string& piece : pieces)
            body += piece;
        return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    }
};

// A claim on a connection of its own, as the Mac sends it.
PiecedReply claimInPieces(int port, const QString& token) {
    // A client made inside the call shares nothing with other calls, so several threads can run
    // this function at once.
    httplib::Client client("127.0.0.1", port);
    httplib::Request request;
    request.method = "POST";
    request.path = "/api/mac/claim";
    request.body = "{}";
    // The server reads these headers strictly: a request without the Accept header is refused as a
    // violation before it is acted on.
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept", "application/json"},
                       {"User-Agent", "QuilloForMac/2.4.1"},
                       {"Authorization", "Bearer " + token.toStdString()}};
    PiecedReply reply;
    // With a receiver set, httplib hands over the body as it is read instead of gathering it in
    // the result, which is what makes the pieces visible. Returning true keeps the transfer going;
    // false would cancel it. send() blocks until the end, so capturing reply by reference is
    // sound.
    request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
        reply.pieces.emplace_back(data, size);
        return true;
    };
    // A connection that fails or is cut short gives no result; the status then stays 0 while the
    // pieces received so far are kept.
    if (const auto result = client.send(request)) reply.status = result->status;
    return reply;
}

// The road of a text as its list of steps.
QStringList stepsOf(const QJsonObject& text) {
    // A text without a road, such as the empty object textIn() gives for an unknown id, yields an
    // empty list.
    QStringList steps;
    for (const QJsonValue& step : text.value("road").toArray())
        steps.append(step.toObject().value("step").toString());
    return steps;
}

// GoogleTest makes a new fixture for each test, so each one has a server process of its own:
// violations, faults, devices and text ids start afresh, and tests can expect exact counts and ids
// such as "t1". The helpers act as the Mac through Wickly's client, or read the server's state to
// see what a request really changed.
class QuilloDevServerTest : public testing::Test {
protected:
    void SetUp() override {
        // arguments() is asked here and not in a constructor, where a virtual call would not reach
        // the override of a derived fixture such as LeaseTest.
        server = std::make_unique<DevServerProcess>(arguments());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test talks to a
        // server that did not start.
        ASSERT_TRUE(server->started());
    }

    // The command line beyond "--port 0".
    virtual QStringList arguments() const { return {}; }

    // Builds a new client for each call over the one shared session. In await(mac(token).claim())
    // the temporary client lives to the end of the full expression, so it outlasts the request it
    // is awaiting.
    APIClient mac(const QString& token) {
        return APIClient(server->base(), token, session, [] { return QStringLiteral("2.4.1"); });
    }

    // Without a contactsVersion the Mac says that it holds no contact list, and the answer brings
    // one; with the current version the answer leaves the list out.
    CheckIn checkIn(std::optional<QString> contactsVersion = std::nullopt) {
        CheckIn body;
        body.appVersion = QStringLiteral("2.4.1");
        body.macosVersion = QStringLiteral("14.5.0");
        body.name = QStringLiteral("Front Desk Mac");
        body.contactsVersion = std::move(contactsVersion);
        return body;
    }

    // Uses EXPECT because ASSERT needs a function that returns void. A failed check-in is recorded
    // with the server's message, and the test goes on with a default answer.
    CheckInAnswer checkInAs(const QString& token, CheckIn body) {
        auto answer = await(mac(token).checkIn(std::move(body)));
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message.toStdString());
        return answer ? *answer : CheckInAnswer{};
    }

    // A failed claim is recorded and gives an empty list, as does a claim with nothing to hand
    // out. Callers assert the size before they index into the result.
    std::vector<ClaimedText> claimAs(const QString& token) {
        auto claimed = await(mac(token).claim());
        EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error().message.toStdString());
        return claimed ? claimed->texts : std::vector<ClaimedText>{};
    }

    // Fetches the state anew on each call, so it shows the text as it is now; an object taken
    // earlier does not follow later changes. An unknown id gives an empty object, whose status
    // reads as an empty string.
    QJsonObject textIn(const QString& id) {
        for (const QJsonValue& text : server->state().value("texts").toArray()) {
            if (text.toObject().value("id").toString() == id) return text.toObject();
        }
        return {};
    }

    int violations() { return server->state().value("violations").toObject().value("count").toInt(); }

    // Held by pointer so that a test can stop the server before its end, as the trickle test does
    // with reset().
    std::unique_ptr<DevServerProcess> server;
    QNetworkAccessManager session;
};

TEST_F(QuilloDevServerTest, PairingGoesFromThePageThroughTheCallbackToAToken) {
    // 32 characters, the digits and the capitals A to V. The connect page refuses a shorter code,
    // and one of the same length with - and _ in it, as the next test shows.
    const QString code = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUV");
    // The name holds spaces and an ampersand on purpose. Fully encoded, the ampersand travels as
    // %26; left bare it would end the value, and the device would be called "Front Desk " instead
    // of the full name checked below.
    const QUrlQuery query{{"code", code}, {"name", "Front Desk & Co"}};
    const auto page =
        server->get("/settings/integrations/mac/connect?" + query.toString(QUrl::FullyEncoded).toStdString());
    ASSERT_EQ(page.status, 302);
    const QUrl callback(QString::fromStdString(page.location));
    EXPECT_EQ(callback.scheme(), "quillomac");
    EXPECT_EQ(callback.host(), "connected");
    const QString oneTime = QUrlQuery(callback).queryItemValue("code");
    ASSERT_FALSE(oneTime.isEmpty());

    APIClient pairing(server->base(), std::nullopt, session, [] { return QStringLiteral("2.4.1"); });
    // The wrong one-time code goes first: the right one must still work afterwards, so a failed
    // attempt does not use up the pairing.
    const auto wrong = await(pairing.connect(code, oneTime + "x"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().status, 404);
    EXPECT_EQ(wrong.error().code, "CONNECT_CODE_UNKNOWN");

    const auto connected = await(pairing.connect(code, oneTime));
    ASSERT_TRUE(connected);
    EXPECT_FALSE(connected->token.isEmpty());
    const QJsonArray devices = server->state().value("devices").toArray();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.at(0)["id"].toString(), connected->deviceId);
    EXPECT_EQ(devices.at(0)["name"].toString(), "Front Desk & Co");
    // Shows that the new token is accepted, not merely that one was handed out.
    checkInAs(connected->token, checkIn());

    // The pair of codes that has just worked is now unknown, since a pairing can be redeemed once.
    // Neither this refusal nor the wrong code before it counts as a violation.
    const auto again = await(pairing.connect(code, oneTime));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, "CONNECT_CODE_UNKNOWN");
    EXPECT_EQ(violations(), 0);
}

TEST_F(QuilloDevServerTest, AConnectLinkThatIsNotWicklysIsRefusedAndCounted) {
    // Each link breaks one rule: a code that is too short, a code of the full 32 characters that
    // includes - and _, and a good code with no name beside it.
    const std::string links[] = {
        "/settings/integrations/mac/connect?code=short&name=Mac",
        "/settings/integrations/mac/connect?code=0123456789ABCDEFGHIJKLMNOPQRST-_&name=Mac",
        "/settings/integrations/mac/connect?code=0123456789ABCDEFGHIJKLMNOPQRSTUV",
    };
    for (const std::string& link : links) {
        const auto page = server->get(link);
        EXPECT_EQ(page.status, 400) << link;
        EXPECT_TRUE(page.location.empty()) << link;
    }
    // One violation for each refused link, so three here.
    EXPECT_EQ(violations(), std::size(links));
}

TEST_F(QuilloDevServerTest, ATextsRoadRunsFromQueueThroughReportToDelivered) {
    const QString token = server->pair();
    // The first text asks for iMessage and the second names no service, which Wickly reads as
    // automatic. Only the second has a picture.
    server->post("/dev/texts", array(R"([
        {"handle": "+15550001111", "words": "Your loan is approved", "service": "imessage", "name": "Dana Reyes"},
        {"handle": "+15550002222", "words": "Here is your card", "picture": "card.png"}])"));

    const CheckInAnswer answer = checkInAs(token, checkIn());
    EXPECT_EQ(answer.ready, 2);
    ASSERT_TRUE(answer.limits);
    ASSERT_TRUE(answer.menu.next);
    EXPECT_EQ(answer.menu.next->name, "Dana Reyes");

    const auto claimed = claimAs(token);
    ASSERT_EQ(claimed.size(), 2u);
    EXPECT_EQ(claimed[0].service, ClaimedText::Service::imessage);
    EXPECT_EQ(claimed[1].service, ClaimedText::Service::automatic);
    ASSERT_TRUE(claimed[1].picture);
    const QUrl pictureUrl(claimed[1].picture->url);
    EXPECT_EQ(pictureUrl.host(), "127.0.0.1");
    // Only the path of the picture's address is used, because get() already goes to this server.
    // The length must equal the byte count announced in the claim.
    const auto picture = server->get(pictureUrl.path(QUrl::FullyEncoded).toStdString());
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(static_cast<qint64>(picture.body.size()), claimed[1].picture->bytes);
    // The first bytes of the PNG signature. The hex escape ends at the P, which is not a hex
    // digit.
    EXPECT_TRUE(picture.body.starts_with("\x89PNG"));
    EXPECT_TRUE(claimAs(token).empty()) << "claimed texts are not handed out twice";

    // The fields are given by position: lease, outcome, GUID, service, reason, time and picture.
    // The GUID given here is what the later check-in uses to name the text as delivered.
    const Report sent{
        claimed[0].leaseId, Report::Outcome::sent, "GUID-1", SendService::imessage, {}, now(), {}};
    const Report failed{
        claimed[1].leaseId, Report::Outcome::failed, {}, {}, "Messages couldn't send it.", now(), {}};
    ASSERT_TRUE(await(mac(token).report(claimed[0].id, sent)));
    ASSERT_TRUE(await(mac(token).report(claimed[1].id, failed)));

    // Delivery is told in a check-in and by GUID, not by text id, so the report that carries
    // GUID-1 has to come first; otherwise the server would have no text to match it with.
    CheckIn delivered = checkIn();
    delivered.delivered = QStringList{"GUID-1"};
    checkInAs(token, delivered);

    const QJsonObject state = server->state();
    // One text was delivered and the other failed, and the state still counts as settled: a
    // failure is an end too.
    EXPECT_TRUE(state["settled"].toBool());
    EXPECT_EQ(state["violations"]["count"].toInt(), 0) << "Wickly's own requests keep the wire format";
    const QJsonObject first = textIn(claimed[0].id);
    EXPECT_EQ(first["status"].toString(), "sent");
    EXPECT_TRUE(first["delivered"].toBool());
    EXPECT_EQ(first["report"]["guid"].toString(), "GUID-1");
    EXPECT_EQ(stepsOf(first), (QStringList{"queued", "claimed", "reported", "delivered"}));
    const QJsonObject second = textIn(claimed[1].id);
    EXPECT_EQ(second["status"].toString(), "failed");
    EXPECT_EQ(second["report"]["reason"].toString(), "Messages couldn't send it.");
    EXPECT_FALSE(second["delivered"].toBool());
}

TEST_F(QuilloDevServerTest, AReportThatDoesNotAnswerThisMacsLeaseIsRefused) {
    const QString token = server->pair();
    const QString otherToken = server->pair(QStringLiteral("Back Office Mac"));
    server->post("/dev/texts", array(R"([{"handle": "+15550001111", "words": "one"},
                                         {"handle": "+15550002222", "words": "two"}])"));
    const auto claimed = claimAs(token);
    ASSERT_EQ(claimed.size(), 2u);
    // Everything but the lease is fixed, so the cases below differ in the token, the text and the
    // lease alone.
    auto report = [&](const QString& leaseId) {
        return Report{leaseId, Report::Outcome::sent, {}, {}, {}, now(), {}};
    };
    // The second text is reported before the cases run, to give "a second report" something to
    // repeat. The first stays claimed, because the other cases need an open lease to miss.
    ASSERT_TRUE(await(mac(token).report(claimed[1].id, report(claimed[1].leaseId))));

    struct Case {
        const char* name;
        QString token;
        QString textId;
        QString leaseId;
        int status;
        const char* code;
    };
    // Each case changes one thing about a report that would otherwise be taken. "another Mac" even
    // has the right lease, and is refused because the token belongs to a device that did not claim
    // the text.
    const Case cases[] = {
        {"an unknown text", token, "t999", claimed[0].leaseId, 404, "TEXT_UNKNOWN"},
        {"another lease", token, claimed[0].id, "not-the-lease", 409, "LEASE_MISMATCH"},
        {"another Mac", otherToken, claimed[0].id, claimed[0].leaseId, 409, "NOT_CLAIMED"},
        {"a second report", token, claimed[1].id, claimed[1].leaseId, 409, "ALREADY_REPORTED"},
    };
    for (const Case& c : cases) {
        const auto refused = await(mac(c.token).report(c.textId, report(c.leaseId)));
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().status, c.status) << c.name;
        EXPECT_EQ(refused.error().code, c.code) << c.name;
    }
    EXPECT_EQ(textIn(claimed[0].id)["status"].toString(), "claimed") << "refusals leave the text as it was";
    // These 404 and 409 answers are about the state of a text, not the form of the request, so
    // they are not counted as violations.
    EXPECT_EQ(violations(), 0);
}

TEST_F(QuilloDevServerTest, APictureIsReportedExactlyWhenTheTextHasOneAndWent) {
    const QString token = server->pair();
    server->post("/dev/texts", array(R"([{"handle": "+15550001111", "words": "Card", "picture": "card.png"},
                                          {"handle": "+15550002222", "words": "No card"}])"));
    const auto claimed = claimAs(token);
    ASSERT_EQ(claimed.size(), 2u);
    const PictureReport pictureSent{PictureReport::Outcome::sent, "GUID-P", {}};
    struct Case {
        const char* name;
        ClaimedText text;
        std::optional<PictureReport> picture;
        const char* refusal;
    };
    // The order matters. The first and third cases report the same text: the refusal must leave
    // its lease open for the third to succeed. Run the other way round, the late one would meet
    // ALREADY_REPORTED instead of PICTURE_MISSING.
    const Case cases[] = {
        {"a sent picture text without its picture", claimed[0], std::nullopt, "PICTURE_MISSING"},
        {"a picture on a text without one", claimed[1], pictureSent, "PICTURE_NOT_ASKED"},
        {"a sent picture text with its picture", claimed[0], pictureSent, nullptr},
    };
    for (const Case& c : cases) {
        const Report report{c.text.leaseId, Report::Outcome::sent, "GUID-T", {}, {}, now(), c.picture};
        const auto answer = await(mac(token).report(c.text.id, report));
        EXPECT_EQ(answer.has_value(), c.refusal == nullptr) << c.name;
        if (c.refusal) {
            EXPECT_EQ(answer.error().code, c.refusal) << c.name;
        }
    }
    const QJsonObject report = textIn(claimed[0].id)["report"].toObject();
    EXPECT_EQ(report["picture"]["guid"].toString(), "GUID-P");
    // One for each refused case: a picture that is missing or not asked for does count as a
    // violation, unlike a lease that does not match.
    EXPECT_EQ(violations(), 2);
}

class LeaseTest : public QuilloDevServerTest {
protected:
    // Leases of 60 seconds and at most two claims, so that the tests can walk a text to its end
    // with a few moves of the server's clock.
    QStringList arguments() const override { return {"--lease-seconds", "60", "--max-claims", "2"}; }
};

TEST_F(LeaseTest, ALeaseThatRunsOutPutsTheTextBackUntilItIsAbandoned) {
    const QString token = server->pair();
    server->post("/dev/texts", object(R"({"handle": "+15550001111", "words": "Call me back"})"));
    const auto first = claimAs(token);
    ASSERT_EQ(first.size(), 1u);

    // Each post moves the server's clock on by that many seconds, and the moves add up: after 59
    // the lease still holds, and one more second makes 60, when the text goes back to the queue.
    // No real time is waited for.
    server->post("/dev/clock", object(R"({"seconds": 59})"));
    EXPECT_EQ(textIn(first[0].id)["status"].toString(), "claimed");
    server->post("/dev/clock", object(R"({"seconds": 1})"));
    EXPECT_EQ(textIn(first[0].id)["status"].toString(), "queued");
    EXPECT_EQ(checkInAs(token, checkIn()).ready, 1);

    // The text is queued again but not yet claimed anew, and the old lease is answered with
    // LEASE_EXPIRED rather than LEASE_MISMATCH.
    const auto late = await(mac(token).report(
        first[0].id, Report{first[0].leaseId, Report::Outcome::sent, {}, {}, {}, now(), {}}));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, "LEASE_EXPIRED");

    const auto second = claimAs(token);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].leaseId, first[0].leaseId);
    // The second lease runs out too. Two claims are the limit set by --max-claims, so this time
    // the text is abandoned instead of queued.
    server->post("/dev/clock", object(R"({"seconds": 60})"));
    const QJsonObject text = textIn(first[0].id);
    EXPECT_EQ(text["status"].toString(), "abandoned");
    // Abandoned is an end as well, so nothing is left to wait for.
    EXPECT_TRUE(server->state()["settled"].toBool());
    EXPECT_EQ(stepsOf(text),
              (QStringList{"queued", "claimed", "lease-expired", "claimed", "lease-expired", "abandoned"}));
}

TEST_F(LeaseTest, ATextMayCarryItsOwnLease) {
    const QString token = server->pair();
    server->post("/dev/texts",
                 QJsonArray{object(R"({"handle": "+15550001111", "words": "Short", "leaseSeconds": 10})"),
                            object(R"({"handle": "+15550002222", "words": "Usual"})")});
    const auto claimed = claimAs(token);
    ASSERT_EQ(claimed.size(), 2u);
    // Ten seconds use up the lease the first text brought with it, while the second, on the usual
    // 60, has 50 left.
    server->post("/dev/clock", object(R"({"seconds": 10})"));
    EXPECT_EQ(textIn(claimed[0].id)["status"].toString(), "queued");
    EXPECT_EQ(textIn(claimed[1].id)["status"].toString(), "claimed");
    // A lease must be a whole number above zero: nothing, a fraction and a string of digits are
    // each refused.
    for (const char* wrong : {R"({"handle": "+15550003333", "leaseSeconds": 0})",
                              R"({"handle": "+15550003333", "leaseSeconds": 1.5})",
                              R"({"handle": "+15550003333", "leaseSeconds": "10"})"}) {
        EXPECT_EQ(server->post("/dev/texts", object(wrong)).status, 400) << wrong;
    }
}

TEST_F(QuilloDevServerTest, PauseAndHoldShowInTheAnswerAndStopClaims) {
    const QString token = server->pair();
    server->post("/dev/texts", object(R"({"handle": "+15550001111", "words": "Hello"})"));
    struct Case {
        const char* name;
        std::function<void()> set;
        bool paused;
        bool held;
        bool pausedUntil;
    };
    // The setters return void, which is what lets ASSERT_TRUE stand inside them. A failure there
    // leaves the lambda and not the test, so the checks of that case still run. An end time is
    // expected just where the pause was given one: the plain pause and the hold have none.
    const Case cases[] = {
        {"paused on the server", [&] { server->post("/dev/pause", object(R"({"paused": true})")); }, true,
         false, false},
        {"paused for a while",
         [&] { server->post("/dev/pause", object(R"({"paused": true, "forSeconds": 600})")); }, true, false,
         true},
        {"held", [&] { server->post("/dev/hold", object(R"({"held": true})")); }, false, true, false},
        {"paused by the Mac for an hour", [&] { ASSERT_TRUE(await(mac(token).pause(PauseFor::hour))); }, true,
         false, true},
        {"paused by the Mac until morning", [&] { ASSERT_TRUE(await(mac(token).pause(PauseFor::morning))); },
         true, false, true},
    };
    for (const Case& c : cases) {
        // Both switches are cleared before each case, or the hold of the third would still show in
        // the fourth. The same call also lifts a pause that the Mac asked for.
        server->post("/dev/pause", object(R"({"paused": false})"));
        server->post("/dev/hold", object(R"({"held": false})"));
        c.set();
        const CheckInAnswer answer = checkInAs(token, checkIn());
        EXPECT_EQ(answer.paused, c.paused) << c.name;
        EXPECT_EQ(answer.held, c.held) << c.name;
        EXPECT_EQ(answer.pausedUntil.has_value(), c.pausedUntil) << c.name;
        EXPECT_TRUE(answer.menu.headline.contains(c.paused ? "paused" : "holding")) << c.name;
        EXPECT_TRUE(claimAs(token).empty()) << c.name;
    }
    // A pause of 600 seconds followed by 600 seconds on the clock: the pause is over at the very
    // moment it reaches its end, without anyone lifting it.
    server->post("/dev/pause", object(R"({"paused": true, "forSeconds": 600})"));
    server->post("/dev/clock", object(R"({"seconds": 600})"));
    server->post("/dev/hold", object(R"({"held": false})"));
    EXPECT_FALSE(checkInAs(token, checkIn()).paused) << "a pause ends at its time";
    EXPECT_EQ(violations(), 0);
}

TEST_F(QuilloDevServerTest, AHoldDuringABatchIsToldInTheReportAnswer) {
    const QString token = server->pair();
    server->post("/dev/texts", array(R"([{"handle": "+15550001111", "words": "one"},
                                         {"handle": "+15550002222", "words": "two"}])"));
    const auto claimed = claimAs(token);
    ASSERT_EQ(claimed.size(), 2u);
    // The hold comes after the claim. It stops new claims, but reports on texts already handed out
    // are still taken, and their answer is how the Mac learns of the hold in the middle of a
    // batch.
    server->post("/dev/hold", object(R"({"held": true})"));
    const auto answer = await(mac(token).report(
        claimed[0].id, Report{claimed[0].leaseId, Report::Outcome::sent, {}, {}, {}, now(), {}}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->held, true);
    // A text given back goes to the queue at once, without waiting for its lease to run out, and
    // its road says "returned" rather than "lease-expired".
    ASSERT_TRUE(await(mac(token).report(
        claimed[1].id, Report{claimed[1].leaseId, Report::Outcome::returned, {}, {}, {}, now(), {}})));
    const QJsonObject returned = textIn(claimed[1].id);
    EXPECT_EQ(returned["status"].toString(), "queued");
    EXPECT_EQ(stepsOf(returned), (QStringList{"queued", "claimed", "returned"}));
}

TEST_F(QuilloDevServerTest, AnUnknownTokenIsSignedOutEverywhere) {
    const QString token = server->pair();
    server->post("/dev/sign-out", QJsonObject{});
    // A token that was good until the sign-out and one that never existed must get the same
    // answer.
    for (const QString& unknown : {token, QStringLiteral("made-up")}) {
        const APIClient client = mac(unknown);
        // No text was queued, so "t1" does not exist; the report still ends in SIGNED_OUT and not
        // TEXT_UNKNOWN, because the token is looked at before the text.
        const APIError errors[] = {
            await(client.checkIn(checkIn())).error(),
            await(client.claim()).error(),
            await(client.report("t1", Report{"lease", Report::Outcome::sent, {}, {}, {}, now(), {}})).error(),
            await(client.sendCopies(CopyBatch{})).error(),
            await(client.pause(PauseFor::hour)).error(),
        };
        for (const APIError& error : errors) {
            EXPECT_EQ(error.status, 401);
            EXPECT_EQ(error.code, "SIGNED_OUT");
        }
    }
}

TEST_F(QuilloDevServerTest, ABodyThatBreaksTheWireFormatIsRefusedNamingItsFaultAndCounted) {
    const std::string token = server->pair().toStdString();
    const std::string ok = R"({"state":"ok"})";
    const std::string checks = R"({"messages":)" + ok + R"(,"fullDiskAccess":)" + ok + R"(,"forwarding":)" +
                               ok + R"(,"awake":)" + ok + R"(,"lid":)" + ok + R"(,"filevault":)" + ok + "}";
    // Adds the changes to the end of a complete record, so they begin with a comma. A change to a
    // key that is already there, such as pictures or name, leaves the key twice in the body; the
    // faults expected below show that the later value is the one read.
    auto checkInWith = [&](const std::string& changes) {
        return R"({"appVersion":"2.4.1","macosVersion":"14.5.0","name":"Mac","number":null,"checks":)" +
               checks + R"(,"contactsVersion":null,"pictures":true)" + changes + "}";
    };
    struct Case {
        std::string path;
        std::string body;
        const char* fault;
    };
    // Several bodies have more than one thing wrong, and the refusal names the first it meets: the
    // body with appVersion alone lacks many keys, but macosVersion is the one reported. The long
    // name has 81 characters, one above the limit.
    const Case cases[] = {
        {"/api/mac/check-in", "not json", "the body is not JSON"},
        {"/api/mac/check-in", "[]", "the body is not a JSON object"},
        {"/api/mac/check-in", R"({"appVersion":"2.4.1"})", "macosVersion is missing"},
        {"/api/mac/check-in", checkInWith(R"(,"pictures":"yes")"), "pictures is a string, not a boolean"},
        {"/api/mac/check-in", checkInWith(R"(,"wantWindowCode":false)"),
         "wantWindowCode is written only as true"},
        {"/api/mac/check-in", checkInWith(R"(,"delivered":[])"), "delivered is empty"},
        {"/api/mac/check-in", checkInWith(R"(,"delivered":["B","A"])"),
         "delivered is not in ascending order"},
        {"/api/mac/check-in", checkInWith(R"(,"colour":"red")"), "colour is not a key of this record"},
        {"/api/mac/check-in", checkInWith(R"(,"name":")" + std::string(81, 'x') + R"(")"),
         "name is longer than 80"},
        {"/api/mac/check-in",
         R"({"appVersion":"1","macosVersion":"14.5.0","name":"Mac","number":null,"contactsVersion":null,"pictures":true,"checks":{"messages":{"state":"needsYou"}}})",
         "checks.messages.state has the unknown word \"needsYou\""},
        {"/api/mac/check-in",
         R"({"appVersion":"1","macosVersion":"14.5.0","name":"Mac","checks":)" + checks +
             R"(,"contactsVersion":null,"pictures":true})",
         "number is missing"},
        {"/api/mac/claim", R"({"limit":5})", "limit is not a key of this record"},
        {"/api/mac/texts/t1/report", R"({"leaseId":"l","outcome":"notIMessage","at":"2025-03-04T15:06:07Z"})",
         "outcome has the unknown word \"notIMessage\""},
        {"/api/mac/texts/t1/report", R"({"leaseId":"l","outcome":"sent","at":"2025-03-04T15:06:07.250Z"})",
         "at \"2025-03-04T15:06:07.250Z\" is not a UTC time"},
        {"/api/mac/texts/t1/report",
         R"({"leaseId":"l","outcome":"failed","guid":"G","at":"2025-03-04T15:06:07Z"})",
         "guid is only sent with the outcome sent"},
        {"/api/mac/texts/t1/report",
         R"({"leaseId":"l","outcome":"sent","at":"2025-03-04T15:06:07Z","picture":{"outcome":"lost"}})",
         "picture.outcome has the unknown word \"lost\""},
        {"/api/mac/copies", R"({"watermark":1.5,"messages":[]})",
         "watermark is a number, not a whole number"},
        {"/api/mac/copies",
         R"({"watermark":9,"messages":[{"guid":"g","chatGuid":"c","handles":[],"fromMe":true,"at":"2025-03-04T15:06:07Z","words":null,"picture":false}]})",
         "messages[0].from is missing"},
        {"/api/mac/pause", R"({"until":"week"})", "until has the unknown word \"week\""},
        {"/api/mac/pause", R"({})", "until is missing"},
        {"/api/mac/connect", R"({"code":"abc"})", "oneTime is missing"},
    };
    for (const Case& c : cases) {
        // The headers and the token are good, which leaves the body as the one thing to refuse.
        const auto reply = server->postAsMac(c.path, c.body, token);
        EXPECT_EQ(reply.status, 422) << c.path << " " << c.body;
        const QJsonObject refusal = reply.json();
        EXPECT_EQ(refusal["code"].toString(), "WIRE_FORMAT") << c.body;
        // Compares the beginning only, so the server may add more after the fault.
        EXPECT_TRUE(refusal["error"].toString().startsWith(QString::fromUtf8(c.fault)))
            << refusal["error"].toString().toStdString() << " for " << c.body;
    }
    const QJsonObject counted = server->state()["violations"].toObject();
    EXPECT_EQ(counted["count"].toInt(), static_cast<int>(std::size(cases)));
    // The list keeps the order of arrival: the first case went to check-in and the last to
    // connect, so a list with the newest first would fail here.
    EXPECT_EQ(counted["list"][0]["path"].toString(), "/api/mac/check-in");
}

TEST_F(QuilloDevServerTest, ARequestWithoutWicklysHeadersIsAViolation) {
    const QString token = server->pair();
    const auto reply = server->post("/api/mac/claim", QJsonObject{});  // no Accept, no User-Agent, no token
    // The request has no token either, yet the answer is 422 and not 401: the headers are judged
    // before the token.
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.json()["error"].toString(), "the Accept header is not application/json");
    EXPECT_EQ(violations(), 1);
}

TEST_F(QuilloDevServerTest, ContactHashesMatchWicklysAndCopiesMoveTheWatermark) {
    const QString token = server->pair();
    // Written as people write them: a national number with brackets, one with a TEL: prefix and a
    // country code, and an email address with capitals and stray spaces. Both sides must bring
    // each to the same form before hashing, or the hashes would not meet.
    const QStringList handles = {"(555) 123-4567", "TEL:+44 20 7946 0958", " Dana@Example.COM "};
    QJsonArray contacts;
    for (const QString& handle : handles)
        contacts.append(QJsonObject{{"handle", handle}});
    server->post("/dev/contacts", contacts);
    EXPECT_EQ(server->post("/dev/contacts", object(R"({"handle": "555-1234"})")).status, 400)
        << "a handle that cannot be a contact is refused";

    const CheckInAnswer first = checkInAs(token, checkIn());
    ASSERT_TRUE(first.contacts);
    // The salt and hashes come from the server, while the matcher hashes the message's handle with
    // Wickly's own code, so a match proves that the two agree.
    const ContactMatcher matcher(first.contacts->salt, first.contacts->hashes);
    for (const QString& handle : handles) {
        ChatMessage message;
        message.handles = {handle};
        EXPECT_TRUE(matcher.matches(message)) << handle.toStdString();
    }
    EXPECT_TRUE(first.copying);
    // Before anything is copied the answer gives a time to copy from and no watermark. Once the
    // batch below has recorded 120, the next check-in gives that as copyFrom.
    EXPECT_TRUE(first.copySince);
    EXPECT_FALSE(first.copyFrom);

    CopyMessage fromDana{
        "G1", "iMessage;-;dana@example.com", {"dana@example.com"}, "dana@example.com", false, now(), "Hi",
        false};
    const auto recorded = await(mac(token).sendCopies(CopyBatch{120, {fromDana}}));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, 120);

    const CheckInAnswer second = checkInAs(token, checkIn(first.contacts->version));
    EXPECT_EQ(second.copyFrom, 120);
    EXPECT_FALSE(second.contacts) << "the Mac already holds this list";

    CopyMessage stranger{"G2", "SMS;-;+15559990000", {"+15559990000"}, "+15559990000", false, now(), "Who?",
                         false};
    // A batch with a message from someone who is not a contact is refused as a whole: the
    // watermark stays at 120 rather than moving to 130, and the one stored copy is still the
    // message from Dana.
    const auto refused = await(mac(token).sendCopies(CopyBatch{130, {stranger}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 422);
    EXPECT_EQ(refused.error().code, "NOT_A_CONTACT");
    const QJsonObject state = server->state();
    EXPECT_EQ(state["devices"][0]["copyWatermark"].toInteger(), 120);
    EXPECT_EQ(state["copies"].toArray().size(), 1);
    EXPECT_EQ(state["violations"]["count"].toInt(), 1);
}

TEST_F(QuilloDevServerTest, AWindowCodeOpensOneSessionForTheMacPages) {
    const QString token = server->pair();
    CheckIn asking = checkIn();
    asking.wantWindowCode = true;
    const auto code = checkInAs(token, asking).windowCode;
    ASSERT_TRUE(code);
    EXPECT_FALSE(checkInAs(token, checkIn()).windowCode) << "only asked-for check-ins carry a code";

    // The next page is percent-encoded inside the query; %2Fmac%2Fsettings is /mac/settings, where
    // the redirect must lead.
    const std::string open = "/mac/open?code=" + code->toStdString() + "&next=%2Fmac%2Fsettings";
    const auto opened = server->get(open);
    ASSERT_EQ(opened.status, 302);
    EXPECT_EQ(QUrl(QString::fromStdString(opened.location)).path(), "/mac/settings");
    // Keeps the name and value and drops attributes such as the path, which a browser does not
    // send back. Without a semicolon, find() gives npos and the whole string is kept.
    const std::string cookie = opened.setCookie.substr(0, opened.setCookie.find(';'));
    ASSERT_TRUE(cookie.starts_with("quillo_session="));

    const auto settings = server->get("/mac/settings", cookie);
    EXPECT_EQ(settings.status, 200);
    for (const char* message :
         {"stay-awake", "check-again", "open-full-disk-access", "open-messages", "open-browser"})
        EXPECT_NE(settings.body.find(std::string("tellWickly('") + message + "')"), std::string::npos)
            << message;
    EXPECT_NE(settings.body.find("window.webkit.messageHandlers.quilloMac"), std::string::npos);

    struct Case {
        const char* name;
        std::string target;
        std::string cookie;
    };
    // The code has been spent by the first opening, so using it again leads to the signed-out
    // page, just as a missing or made-up cookie does.
    const Case signedOut[] = {
        {"the same code again", open, ""},
        {"a page without the cookie", "/mac/today", ""},
        {"a page with a made-up cookie", "/mac/today", "quillo_session=made-up"},
    };
    for (const Case& c : signedOut) {
        const auto reply = server->get(c.target, c.cookie);
        EXPECT_EQ(reply.status, 302) << c.name;
        EXPECT_EQ(QUrl(QString::fromStdString(reply.location)).path(), "/mac/signed-out") << c.name;
    }
    const auto page = server->get("/mac/signed-out");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("tellWickly('check-again')"), std::string::npos);

    const QJsonObject device = server->state()["devices"][0].toObject();
    // The two check-ins are the one that asked for a code and the one that did not. Of the pages,
    // the settings page counts; the redirects and the signed-out page do not.
    EXPECT_EQ(device["checkIns"].toInt(), 2);
    EXPECT_EQ(device["pagesServed"].toInt(), 1) << "only the page served to the session counts";
}

TEST_F(QuilloDevServerTest, AServerErrorComesBeforeTheRequestActsAndLeavesPairingAlone) {
    const QString token = server->pair();
    server->post("/dev/texts", object(R"({"handle": "+15550001111", "words": "Hello"})"));
    // The numbers are chances, so 1 makes the fault certain on each request that can meet it.
    server->post("/dev/faults", object(R"({"serverErrors": 1})"));
    const APIClient client = mac(token);
    const APIError errors[] = {
        await(client.checkIn(checkIn())).error(),
        await(client.claim()).error(),
        await(client.report("t1", Report{"lease", Report::Outcome::sent, {}, {}, {}, now(), {}})).error(),
    };
    for (const APIError& error : errors) {
        EXPECT_EQ(error.status, 503);
        EXPECT_EQ(error.code, "SERVER_ERROR");
    }
    EXPECT_FALSE(server->pair(QStringLiteral("Back Office Mac")).isEmpty()) << "connect meets no faults";
    const QJsonObject state = server->state();
    EXPECT_EQ(stepsOf(textIn("t1")), QStringList{"queued"}) << "the claim did not happen";
    EXPECT_FALSE(state["devices"][0]["lastSeen"].isString()) << "the check-in did not happen";
    // One for each of the three calls above; the pairing in between added none.
    EXPECT_EQ(state["faults"]["serverErrors"].toInt(), 3);

    server->post("/dev/faults", QJsonObject{});
    EXPECT_EQ(claimAs(token).size(), 1u) << "{} turns the faults off";
}

TEST_F(QuilloDevServerTest, AClaimOrReportDroppedAfterActingTookEffectUnanswered) {
    const QString token = server->pair();
    server->post("/dev/texts", array(R"([{"handle": "+15550001111", "words": "one"},
                                         {"handle": "+15550002222", "words": "two"}])"));
    server->post("/dev/faults", object(R"({"dropAfterAct": 1})"));
    EXPECT_EQ(checkInAs(token, checkIn()).ready, 2) << "a check-in is answered";

    // The server acted and then closed the connection, so the client sees a failure although both
    // texts are now claimed.
    EXPECT_FALSE(await(mac(token).claim())) << "Wickly's client has no texts to send";
    EXPECT_EQ(textIn("t1").value("status"), "claimed");
    EXPECT_EQ(textIn("t2").value("status"), "claimed");
    // The answer with the lease was lost, so the lease is read from the server's state instead.
    const std::string leaseId = textIn("t1").value("lease")["id"].toString().toStdString();
    const std::string report =
        R"({"leaseId":")" + leaseId + R"(","outcome":"sent","guid":"GUID-1","at":"2025-03-04T15:06:07Z"})";
    EXPECT_EQ(server->postAsMac("/api/mac/texts/t1/report", report, token.toStdString()).status, 0)
        << "the connection closed before the answer";
    EXPECT_EQ(textIn("t1").value("status"), "sent");
    EXPECT_EQ(textIn("t1").value("report")["guid"], "GUID-1");

    server->post("/dev/faults", QJsonObject{});
    // Sends the very same report again, as a Mac would that never heard the answer.
    // ALREADY_REPORTED tells it that the first one was stored.
    const auto again = server->postAsMac("/api/mac/texts/t1/report", report, token.toStdString());
    EXPECT_EQ(again.json()["code"].toString(), "ALREADY_REPORTED") << "a retry finds the report stored";
    const QJsonObject state = server->state();
    // The claim and the first report. The check-in was answered as usual and does not count.
    EXPECT_EQ(state["faults"]["dropAfterAct"].toInt(), 2);
    EXPECT_EQ(state["violations"]["count"].toInt(), 0);
}

TEST_F(QuilloDevServerTest, ASignOutFaultForgetsThatMacsTokenUntilItPairsAgain) {
    const QString token = server->pair();
    server->post("/dev/faults", object(R"({"signOuts": 1})"));
    const auto signedOut = await(mac(token).checkIn(checkIn()));
    ASSERT_FALSE(signedOut);
    EXPECT_EQ(signedOut.error().status, 401);
    EXPECT_EQ(signedOut.error().code, "SIGNED_OUT");

    server->post("/dev/faults", QJsonObject{});
    // The faults are off by now, so this 401 comes from the forgotten token itself; that is why
    // the count below stays at 1.
    EXPECT_EQ(await(mac(token).claim()).error().status, 401) << "the token stays forgotten";
    const QString again = server->pair();
    checkInAs(again, checkIn());
    EXPECT_EQ(server->state().value("faults")["signOuts"].toInt(), 1);
}

TEST_F(QuilloDevServerTest, ATrickledAnswerActsAtOnceAndArrivesOneSpaceASecond) {
    const QString token = server->pair();
    server->post("/dev/texts", object(R"({"handle": "+15550001111", "words": "Hello"})"));
    server->post("/dev/faults", object(R"({"trickle": 1, "trickleSeconds": 2})"));
    const PiecedReply reply = claimInPieces(server->base().port(), token);
    EXPECT_EQ(reply.status, 200);
    ASSERT_GE(reply.pieces.size(), 2u);
    EXPECT_EQ(reply.pieces[0], " ") << "the first second brings one byte";
    std::string body;
    for (const std::string& piece : reply.pieces)
        body += piece;
    // trickleSeconds is 2 and one space goes out each second, so exactly two come before the
    // opening brace.
    EXPECT_TRUE(body.starts_with("  {")) << "two spaces in two seconds, then the answer";
    EXPECT_EQ(reply.json().value("data")["texts"].toArray().size(), 1) << "the whole answer came in the end";
    EXPECT_EQ(server->state().value("faults")["trickle"].toInt(), 1);
}

TEST_F(QuilloDevServerTest, TricklesNeitherHoldTheStateNorStarveTheApi) {
    const QString token = server->pair();
    server->post("/dev/texts", object(R"({"handle": "+15550001111", "words": "Hello"})"));
    server->post("/dev/faults", object(R"({"trickle": 1, "trickleSeconds": 300})"));
    const int trickles = 12;  // more than the server library's default of 8 threads
    std::vector<std::thread> macs;
    // The port is read here on the test's own thread and copied into the lambda with the token, so
    // the threads do not touch the fixture and cannot be caught out when the server is reset.
    for (int i = 0; i < trickles; ++i)
        macs.emplace_back([port = server->base().port(), token] { claimInPieces(port, token); });
    // Reaching 12 shows that all the trickles are under way at once, since each would last 300
    // seconds. EXPECT and not ASSERT: leaving the test here would destroy threads that are still
    // joinable, which ends the whole program.
    EXPECT_TRUE(runUntil([&] { return server->state().value("faults")["trickle"].toInt() == trickles; }));
    EXPECT_EQ(textIn("t1").value("status").toString(), "claimed") << "the trickled claim acted at once";
    EXPECT_EQ(server->get("/").status, 200);
    // This has to come before the joins. Each thread is reading an answer that takes five minutes,
    // and joining first would wait for it; stopping the server closes the connections and lets the
    // threads return.
    server.reset();  // stopping the server ends the trickles
    for (std::thread& mac : macs)
        mac.join();
}

TEST_F(QuilloDevServerTest, FaultSettingsAreRefusedUnlessTheyAreChancesThatFitOneDraw) {
    // One draw decides which fault a request meets, so each chance must lie between 0 and 1 and
    // together they may not pass 1: 0.6 and 0.5 make 1.1. The seed must be a whole number that is
    // not negative, the trickle must last some time, and a misspelt key is refused rather than
    // ignored.
    const char* refused[] = {
        R"([])",
        R"({"serverErrors": 1.5})",
        R"({"signOuts": -0.1})",
        R"({"trickle": "0.1"})",
        R"({"trickle": 0.6, "dropAfterAct": 0.5})",
        R"({"seed": -1})",
        R"({"seed": 1.5})",
        R"({"trickleSeconds": 0})",
        R"({"serverError": 0.1})",
    };
    for (const char* body : refused) {
        // The list is passed on as a list, because object() would turn it into {}, which the
        // server accepts as "no faults".
        const auto reply =
            server->post("/dev/faults", QJsonDocument::fromJson(body).isArray() ? QJsonValue(array(body))
                                                                                : QJsonValue(object(body)));
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_EQ(reply.json()["code"].toString(), "DEV_BAD_REQUEST") << body;
    }
    // The edges that are still allowed: chances that add up to exactly 1, and 4294967295, the
    // largest number of 32 bits, as the seed.
    const auto accepted = server->post(
        "/dev/faults",
        object(R"({"seed": 4294967295, "serverErrors": 0.5, "trickle": 0.5, "trickleSeconds": 9})"));
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.json()["trickleSeconds"].toInt(), 9);
}

// The statuses of `count` claims of a fresh server whose faults are `faults`.
std::vector<int> claimStatuses(const char* faults, int count) {
    // A server of its own for each call, so that the draws start from the seed and nothing is left
    // over from an earlier run. No texts are queued; a claim that meets no fault is still answered
    // 200, with nothing in it.
    DevServerProcess server;
    const std::string token = server.pair().toStdString();
    server.post("/dev/faults", QJsonDocument::fromJson(faults).object());
    std::vector<int> statuses;
    for (int i = 0; i < count; ++i)
        statuses.push_back(server.postAsMac("/api/mac/claim", "{}", token).status);
    return statuses;
}

TEST(QuilloDevServerFaults, TheSameSeedBringsTheSameFaults) {
    const auto first = claimStatuses(R"({"seed": 7, "serverErrors": 0.5})", 40);
    EXPECT_EQ(claimStatuses(R"({"seed": 7, "serverErrors": 0.5})", 40), first);
    EXPECT_NE(claimStatuses(R"({"seed": 8, "serverErrors": 0.5})", 40), first);
    // Both outcomes must occur among the 40 claims. If all were 503 or all 200, equal runs would
    // say nothing about the seed.
    EXPECT_NE(std::count(first.begin(), first.end(), 503), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), 200), 0);
}

class SeedTest : public QuilloDevServerTest {
protected:
    // The folder is static, so it lasts until the program ends and the path is the same on each
    // call. The file is written again each time, and it is closed, and so flushed, when the
    // function returns, before the server is started with it.
    static QString seedFile() {
        static QTemporaryDir folder;
        QFile file(folder.filePath("seed.json"));
        file.open(QIODevice::WriteOnly);
        file.write(R"({
            "contacts": [{"name": "Dana Reyes", "handle": "+1 555 000 1111"}],
            "texts": [{"handle": "+15550001111", "words": "Welcome", "name": "Dana Reyes", "from": "Journeys"},
                      {"handle": "+15550002222", "words": "Later", "dueInSeconds": 3600}],
            "hold": {"held": true},
            "look": {"appearance": "dark", "darkLook": "dusk"},
            "limits": {"dailyLimit": 50, "paceSeconds": 3}
        })");
        return file.fileName();
    }
    // Names the file without creating it; writing it is the server's part. The folder is static,
    // so the test later opens the same path that was passed on the command line.
    static QString stateFile() {
        static QTemporaryDir folder;
        return folder.filePath("state.json");
    }
    QStringList arguments() const override { return {"--seed", seedFile(), "--state-file", stateFile()}; }
};

TEST_F(SeedTest, TheSeedFillsTheStateAndTheStateFileFollowsIt) {
    const QString token = server->pair();
    const CheckInAnswer answer = checkInAs(token, checkIn());
    EXPECT_TRUE(answer.held);
    // The seed holds two texts, but one is due in 3600 seconds. The other counts as ready even
    // while the hold keeps it from being claimed.
    EXPECT_EQ(answer.ready, 1) << "a text due later is not ready";
    ASSERT_TRUE(answer.limits);
    EXPECT_EQ(answer.limits->paceSeconds, 3);
    ASSERT_TRUE(answer.appearance);
    EXPECT_EQ(answer.appearance->appearance, LookChoice::Mode::dark);
    EXPECT_EQ(answer.appearance->darkLook, LookChoice::DarkLook::dusk);
    ASSERT_TRUE(answer.contacts);
    EXPECT_EQ(answer.contacts->hashes.size(), 1);
    EXPECT_EQ(answer.menu.next->from, "Journeys");

    // Read after the pairing and the check-in. The seed has no devices, so the one found in the
    // file must have been written after the start.
    QFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(written["texts"].toArray().size(), 2);
    EXPECT_EQ(written["devices"].toArray().size(), 1) << "the file follows every change";
}

}  // namespace
