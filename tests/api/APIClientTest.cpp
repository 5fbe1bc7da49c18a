/*
 * Runs the API client against a fake server on this computer and checks both sides: what the
 * client makes of an answer, and what request the server received. A test sets the answer for a
 * path, awaits the client's call, then looks through the peer's list of requests. Clients made by
 * the fixture share one network session, so two tests end with a plain call to show that a failure
 * did not spoil it. Failures come back as an APIError of status, code and message, with status 0
 * when the call ended without an answer to go by.
 */
#include "ClosedLoopbackPort.h"
#include "EventLoop.h"
#include "FakeQuilloPeer.h"
#include "WireSamples.h"
#include "api/APIClient.h"
#include "api/NetworkTransport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>

using namespace std::chrono;

namespace {

// Handed to the client as a function, not as a string; its result ends up in the User-Agent
// header.
QString version() {
    return QStringLiteral("2.4.1");
}

class APIClientTest : public testing::Test {
protected:
    // Each call makes a new client on the shared session. Passing std::nullopt gives one without a
    // token, as a Mac has before it is connected.
    APIClient client(std::optional<QString> token = QStringLiteral("tok-123"),
                     milliseconds deadline = NetworkTransport::defaultDeadline) {
        return APIClient(peer.base(), std::move(token), session, version, deadline);
    }

    FakeQuilloPeer peer;
    // Declared after the peer and so destroyed before it: the session is gone while the server it
    // talked to still stands.
    QNetworkAccessManager session;
};

TEST_F(APIClientTest, RefusalsBecomeErrorsWithTheServersWordsOrTheStandardPhrase) {
    struct Case {
        const char* name;
        FakeQuilloPeer::Answer answer;
        APIError expected;
    };
    // A missing code becomes HTTP_ and the status, and a missing message becomes the status's
    // standard phrase. An error of the wrong type spoils the whole body: the 400 row loses its
    // readable code "X" as well. A success that cannot be read is given as status 200 with
    // BAD_ANSWER, even when the server said 201.
    const Case cases[] = {
        {"401 with code and error",
         FakeQuilloPeer::json(401, R"({"error":"Sign in again.","code":"TOKEN_REVOKED"})"),
         {401, "TOKEN_REVOKED", "Sign in again."}},
        {"503 with an HTML page",
         {503, "<html><body>Down</body></html>", "text/html"},
         {503, "HTTP_503", "Service Unavailable"}},
        {"422 with error only",
         FakeQuilloPeer::json(422, R"({"error":"That Mac is gone."})"),
         {422, "HTTP_422", "That Mac is gone."}},
        {"422 with code only",
         FakeQuilloPeer::json(422, R"({"code":"GONE"})"),
         {422, "GONE", "Unprocessable Content"}},
        {"a refusal of the wrong shape",
         FakeQuilloPeer::json(400, R"({"error":5,"code":"X"})"),
         {400, "HTTP_400", "Bad Request"}},
        {"a refusal that is an array",
         FakeQuilloPeer::json(500, R"(["error"])"),
         {500, "HTTP_500", "Internal Server Error"}},
        {"an unregistered status", FakeQuilloPeer::json(499, ""), {499, "HTTP_499", "Client Error"}},
        {"200 without data",
         FakeQuilloPeer::json(200, R"({"ok":true})"),
         {200, "BAD_ANSWER", "Quillo answered in a way this version of Wickly doesn't understand."}},
        {"201 without data",
         FakeQuilloPeer::json(201, R"({"ok":true})"),
         {200, "BAD_ANSWER", "Quillo answered in a way this version of Wickly doesn't understand."}},
        {"200 that is not JSON",
         FakeQuilloPeer::json(200, "hello"),
         {200, "BAD_ANSWER", "Quillo answered in a way this version of Wickly doesn't understand."}},
        {"200 with data that breaks the rules",
         FakeQuilloPeer::data(with(plainCheckInAnswer(), {{"ready", "3"}})),
         {200, "BAD_ANSWER", "Quillo answered in a way this version of Wickly doesn't understand."}},
    };
    for (const Case& c : cases) {
        peer.answerOnce("/api/mac/check-in", c.answer);
        const auto answer = await(client().checkIn(CheckIn{}));
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error(), c.expected) << c.name << ": " << answer.error().message.toStdString();
    }
}

TEST_F(APIClientTest, CheckInSendsTheRecordAndReadsTheAnswer) {
    peer.answer("/api/mac/check-in",
                FakeQuilloPeer::data(with(plainCheckInAnswer(), {{"checkInSeconds", 12}})));
    CheckIn checkIn;
    checkIn.name = QStringLiteral("Front desk");
    checkIn.wantWindowCode = true;
    const auto answer = await(client().checkIn(checkIn));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->checkInSeconds, 12);

    const auto sent = peer.requestsTo("/api/mac/check-in");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // Compared as JSON and not as bytes, so the order of the keys in the body does not matter.
    EXPECT_EQ(sent[0].json(), checkIn.toJson());
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_EQ(sent[0].header("User-Agent"), "QuilloForMac/2.4.1");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-123");
}

TEST_F(APIClientTest, OnlyAClientWithATokenSendsAuthorization) {
    peer.answer("/api/mac/connect", FakeQuilloPeer::data({{"token", "new-token"}, {"deviceId", "d1"}}));
    const auto connected =
        await(client(std::nullopt).connect(QStringLiteral("ABCD2345"), QStringLiteral("one")));
    ASSERT_TRUE(connected);
    EXPECT_EQ(*connected, (Connected{"new-token", "d1"}));

    const auto sent = peer.requestsTo("/api/mac/connect");
    ASSERT_EQ(sent.size(), 1u);
    // The header must be missing altogether, not sent with an empty token.
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_EQ(sent[0].json(), (QJsonObject{{"code", "ABCD2345"}, {"oneTime", "one"}}));
}

// Builds a redirect with an empty body. The url goes into Location as it is, so a relative one
// such as "/moved/check-in" is left for the client to resolve.
FakeQuilloPeer::Answer redirectTo(const QUrl& url, int status) {
    return {status, "", "text/plain", {{"Location", url.toString().toStdString()}}};
}

TEST_F(APIClientTest, RedirectsAreFollowedOnlyWithinTheServersOrigin) {
    FakeQuilloPeer elsewhere;
    // A proper answer waits at the other origin, so a redirect wrongly followed would make the
    // call succeed and could not pass for an ordinary failure.
    elsewhere.answer("/api/mac/check-in", FakeQuilloPeer::data(plainCheckInAnswer()));
    peer.answer("/moved/check-in", FakeQuilloPeer::data(plainCheckInAnswer()));
    // The same host on another port is another origin.
    const QUrl otherOrigin = elsewhere.base().resolved(QUrl("/api/mac/check-in"));
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        peer.answerOnce("/api/mac/check-in", redirectTo(otherOrigin, status));
        const auto refused = await(client().checkIn(CheckIn{}));
        ASSERT_FALSE(refused);
        // The caller does not see the 3xx status: a redirect that is refused looks like a server
        // that could not be reached.
        EXPECT_EQ(refused.error().status, 0);
        EXPECT_EQ(refused.error().code, "UNREACHABLE");
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "the token was sent to another origin";

    for (const int status : {301, 302, 303}) {
        SCOPED_TRACE(status);
        peer.answerOnce("/api/mac/check-in", redirectTo(QUrl("/moved/check-in"), status));
        EXPECT_TRUE(await(client().checkIn(CheckIn{})));
    }
    // The three calls must leave three requests here, each still carrying the token, because the
    // redirect stayed within the origin.
    const auto followed = peer.requestsTo("/moved/check-in");
    ASSERT_EQ(followed.size(), 3u);
    for (const auto& request : followed)
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
}

TEST_F(APIClientTest, TheTokenGoesOnlyOverHttpsOrToThisComputer) {
    // These calls fail too, as no such server is expected to answer. What counts is that they fail
    // for another reason than the address rule, which lets through plain http to this computer and
    // https.
    for (const char* base : {"http://localhost:1", "http://127.0.0.2:1", "https://127.0.0.1:1"}) {
        const auto answer = await(APIClient(QUrl(base), "tok-123", session, version).checkIn(CheckIn{}));
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().message, "Quillo's address isn't secure, so Wickly didn't contact it.")
            << base;
    }
    // Sent to a listening peer, a plain-http call to another host would show up there; the
    // refusal comes before any connection.
    const auto refused =
        await(APIClient(QUrl("http://quillo.example"), "tok-123", session, version).checkIn(CheckIn{}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (APIError{0, "UNREACHABLE", "Quillo's address isn't secure, so Wickly didn't contact it."}));
}

TEST_F(APIClientTest, HeadersGoInTheirOrderWithTheTimeOut) {
    // The request is built but not sent, so its header order and time-out can be read straight
    // from Qt's object.
    const NetworkTransport transport(peer.base(), session, version);
    const QNetworkRequest request =
        transport.request(QStringLiteral("/api/mac/claim"), QStringLiteral("tok-123"));
    EXPECT_EQ(request.rawHeaderList(),
              (QList<QByteArray>{"Content-Type", "Accept", "User-Agent", "Authorization"}));
    // In milliseconds. Qt's transfer time-out runs out only when no bytes move for that long, so a
    // slow but steady answer needs the client's own deadline, tested further down.
    EXPECT_EQ(request.transferTimeout(), 30000);
    EXPECT_EQ(transport.request(QStringLiteral("/api/mac/claim"), std::nullopt).rawHeaderList(),
              (QList<QByteArray>{"Content-Type", "Accept", "User-Agent"}));
}

TEST_F(APIClientTest, PathsJoinUnderABaseThatCarriesAPath) {
    struct Case {
        const char* base;
        const char* expected;
    };
    // A slash at the end of the base makes no difference, and the base's own path is kept.
    // Ordinary URL resolution would drop "/prefix", because the API path begins with a slash.
    const Case cases[] = {
        {"https://q.example", "https://q.example/api/mac/check-in"},
        {"https://q.example/", "https://q.example/api/mac/check-in"},
        {"https://q.example/prefix", "https://q.example/prefix/api/mac/check-in"},
        {"https://q.example/prefix/", "https://q.example/prefix/api/mac/check-in"},
        {"http://127.0.0.1:8080/a/b", "http://127.0.0.1:8080/a/b/api/mac/check-in"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(APIClient::endpoint(QUrl(c.base), QStringLiteral("/api/mac/check-in")).toString(),
                  c.expected)
            << c.base;
    }

    peer.answer("/prefix/api/mac/check-in", FakeQuilloPeer::data(plainCheckInAnswer()));
    // A real call as well, to show that requests go where endpoint() says they do.
    APIClient prefixed(QUrl(peer.base().toString() + "/prefix"), QStringLiteral("t"), session, version);
    EXPECT_TRUE(await(prefixed.checkIn(CheckIn{})));
    EXPECT_EQ(peer.requestsTo("/prefix/api/mac/check-in").size(), 1u);
}

TEST_F(APIClientTest, ReportPathEncodesAllButLettersMarksDigitsAndHyphens) {
    struct Case {
        QString id;
        const char* path;
    };
    // Each UTF-8 byte of an escaped character becomes its own %XX, so the emoji's four bytes give
    // four escapes. A slash left as it is would split the id into two path segments. The
    // underscore, dot and tilde are escaped although URLs allow them, while the accented letter
    // and the Arabic digit stay because they count as a letter and a digit.
    const Case cases[] = {
        {"abc-123", "/api/mac/texts/abc-123/report"},
        {"a/b c", "/api/mac/texts/a%2Fb%20c/report"},
        {"x_y.z~?#", "/api/mac/texts/x%5Fy%2Ez%7E%3F%23/report"},
        {QString::fromUtf8("caf\u00e9\u0661"), "/api/mac/texts/caf\u00e9\u0661/report"},
        {QString::fromUtf8("\U0001F600"), "/api/mac/texts/%F0%9F%98%80/report"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(APIClient::reportPath(c.id), QString::fromUtf8(c.path)) << c.path;
    }
}

TEST_F(APIClientTest, ReportReachesTheEncodedPathAndToleratesAnUnreadableAnswer) {
    // The peer finds its answer by the decoded path, "a/b"; the target checked below keeps the
    // path as it was sent, which is where %2F can be seen.
    peer.answer("/api/mac/texts/a/b/report", FakeQuilloPeer::json(200, ""));
    Report report;
    report.leaseId = QStringLiteral("L");
    report.outcome = Report::Outcome::returned;
    const auto answer = await(client().report(QStringLiteral("a/b"), report));
    ASSERT_TRUE(answer);
    // A 200 with an empty body still means the report arrived, so the result is a default answer
    // and not BAD_ANSWER as for a check-in. An error here would tell the caller that the report
    // had failed.
    EXPECT_EQ(*answer, ReportAnswer{});
    const auto sent = peer.requestsTo("/api/mac/texts/a/b/report");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/mac/texts/a%2Fb/report");

    peer.answer("/api/mac/texts/t2/report", FakeQuilloPeer::data({{"held", true}}));
    EXPECT_EQ(await(client().report(QStringLiteral("t2"), report))->held, true);
}

TEST_F(APIClientTest, ClaimCopiesAndPause) {
    peer.answer("/api/mac/claim",
                FakeQuilloPeer::data({{"texts", QJsonArray{QJsonObject{{"id", "t1"},
                                                                       {"number", "+1555"},
                                                                       {"words", "Hi"},
                                                                       {"service", "sms"},
                                                                       {"leaseId", "L1"}}}}}));
    const auto claimed = await(client().claim());
    ASSERT_TRUE(claimed);
    ASSERT_EQ(claimed->texts.size(), 1u);
    EXPECT_EQ(claimed->texts.front().leaseId, "L1");
    // A claim has nothing to say, yet its body is an empty JSON object and not empty.
    EXPECT_EQ(peer.requestsTo("/api/mac/claim").at(0).body, "{}");

    // This is 2 to the 53rd plus 1, the first whole number a double cannot hold. Read through a
    // double it would come back ending in 992.
    peer.answer("/api/mac/copies", FakeQuilloPeer::data({{"watermark", 9007199254740993LL}}));
    EXPECT_EQ(await(client().sendCopies(CopyBatch{12, {}})).value_or(0), 9007199254740993LL);

    // A pause succeeds without any data, here on a 204 that has no body.
    peer.answer("/api/mac/pause", {204, "", ""});
    EXPECT_TRUE(await(client().pause(PauseFor::morning)));
    EXPECT_EQ(peer.requestsTo("/api/mac/pause").at(0).json(), (QJsonObject{{"until", "morning"}}));
}

TEST_F(APIClientTest, AnAnswerThatTricklesPastTheDeadlineIsUnreachable) {
    // Bytes keep coming for about three seconds, so the transfer time-out never fires.
    FakeQuilloPeer::Answer slow = FakeQuilloPeer::data(plainCheckInAnswer());
    // The wait per byte, rounded down to whole milliseconds: a body of 700 bytes would get 4 ms
    // each and take 2.8 seconds, still far past the 400 ms deadline set below.
    slow.trickle = milliseconds(3000) / slow.body.size();
    peer.answer("/api/mac/check-in", slow);
    peer.answer("/api/mac/claim", FakeQuilloPeer::data({{"texts", QJsonArray{}}}));
    const APIClient hurried = client(QStringLiteral("t"), milliseconds(400));

    const auto answer = await(hurried.checkIn(CheckIn{}));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (APIError{0, "UNREACHABLE", "Quillo didn't answer in time."}));
    // One request only: the client does not try again by itself once the deadline has passed.
    EXPECT_EQ(peer.requestsTo("/api/mac/check-in").size(), 1u);
    EXPECT_TRUE(await(hurried.claim())) << "the session serves the next request";
}

// This process's resident memory, and the most it held since the last call (Linux: /proc).
struct Resident {
    qint64 now = 0;
    qint64 peak = 0;

    // Reads both figures first and resets the peak afterwards; the other way round, the peak asked
    // for would be lost. The first call gives the peak since the process began. Where the status
    // file cannot be read, both figures stay 0.
    static Resident sinceLastCall() {
        Resident resident;
        QFile status("/proc/self/status");
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                // Both labels are six characters long, so mid(6) leaves the number and its unit.
                // "VmRSS: 5120 kB" gives 5120, and times 1024 that is 5,242,880 bytes.
                const auto bytes = [&] {
                    return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
                };
                if (line.startsWith("VmRSS:")) resident.now = bytes();
                if (line.startsWith("VmHWM:")) resident.peak = bytes();
            }
        }
        QFile clear("/proc/self/clear_refs");
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");  // the peak starts again from now
        return resident;
    }
};

// A server's answer is held only up to the cap, however long it is and whether or not it
// says its length: past the cap the request ends with an error, and memory stays bounded.
TEST_F(APIClientTest, AnAnswerPastTheCapIsRefusedAsItArrives) {
    const APIError tooLarge{0, "UNREACHABLE", "Quillo's answer was too large."};
    FakeQuilloPeer::Answer answer = FakeQuilloPeer::data(plainCheckInAnswer());
    // A type the peer does not compress: the spaces arrive as they are, not as a small archive.
    answer.contentType = "application/octet-stream";
    // A chunked answer does not say its length, so the client must count the bytes as they come;
    // with a Content-Length it could know beforehand. Both ways must end in the same error.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a Content-Length");
        answer.chunked = chunked;
        // Spaces after the JSON keep it readable: only its size is wrong.
        answer.padding = NetworkTransport::maxAnswerBytes - answer.body.size();
        peer.answerOnce("/api/mac/check-in", answer);
        EXPECT_TRUE(await(client().checkIn(CheckIn{}))) << "an answer of exactly the cap is read";

        answer.padding = 64 * 1024 * 1024;
        peer.answerOnce("/api/mac/check-in", answer);
        // Called for its reset as much as for its figure: the peak read after the request then
        // covers that request alone, measured against the memory held just before it.
        const Resident before = Resident::sinceLastCall();
        const auto refused = await(client().checkIn(CheckIn{}));
        const Resident during = Resident::sinceLastCall();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), tooLarge);
        // A zero would mean the process's memory could not be read, and the difference checked
        // below would say nothing.
        ASSERT_GT(before.now, 0);
        // Holding the whole answer, and the network thread's copy of it, comes to over 128 MiB.
        EXPECT_LT(during.peak - before.now, 100'000'000) << "bytes held past the cap";
    }
    peer.answer("/api/mac/check-in", FakeQuilloPeer::data(plainCheckInAnswer()));
    EXPECT_TRUE(await(client().checkIn(CheckIn{}))) << "the session serves the next request";
}

TEST_F(APIClientTest, ARevokedClientAnswersSignedOutAndSendsNothing) {
    peer.answer("/api/mac/check-in", FakeQuilloPeer::data(plainCheckInAnswer()));
    const APIClient revoked = client();
    EXPECT_FALSE(revoked.revoked());
    // Started but not yet awaited, so the revoke falls between the start of this call and its
    // answer.
    auto underWay = revoked.checkIn(CheckIn{});
    revoked.revoke();
    EXPECT_TRUE(revoked.revoked());
    EXPECT_TRUE(await(std::move(underWay))) << "a request already under way goes on";
    ASSERT_EQ(peer.requests().size(), 1u);

    // Turns results of different types into one APIError so that a single table can hold them. A
    // call that succeeded against expectation shows up as status 200, which matches nothing
    // expected below.
    auto errorOf = [](const auto& result) {
        return result ? APIError{200, "succeeded", ""} : result.error();
    };
    const std::pair<const char*, APIError> results[] = {
        {"connect", errorOf(await(revoked.connect("c", "o")))},
        {"checkIn", errorOf(await(revoked.checkIn(CheckIn{})))},
        {"claim", errorOf(await(revoked.claim()))},
        {"report", errorOf(await(revoked.report("t", Report{})))},
        {"sendCopies", errorOf(await(revoked.sendCopies(CopyBatch{})))},
        {"pause", errorOf(await(revoked.pause(PauseFor::hour)))},
    };
    for (const auto& [name, error] : results)
        EXPECT_EQ(error, (APIError{401, "SIGNED_OUT", "This Mac is signed out of Quillo."})) << name;
    // Still only the check-in from before the revoke: the six calls after it were answered on this
    // side, without reaching the server.
    EXPECT_EQ(peer.requests().size(), 1u) << "no request carried the dead token";
}

TEST_F(APIClientTest, EveryOperationIsUnreachableWithoutAServer) {
    const ClosedLoopbackPort nobody;
    // Made directly and not through client(), which would point it at the fixture's running peer.
    APIClient offline(nobody.url(), QStringLiteral("t"), session, version);
    auto errorOf = [](const auto& result) {
        return result ? APIError{200, "succeeded", ""} : result.error();
    };
    const std::pair<const char*, APIError> results[] = {
        {"connect", errorOf(await(offline.connect("c", "o")))},
        {"checkIn", errorOf(await(offline.checkIn(CheckIn{})))},
        {"claim", errorOf(await(offline.claim()))},
        {"report", errorOf(await(offline.report("t", Report{})))},
        {"sendCopies", errorOf(await(offline.sendCopies(CopyBatch{})))},
        {"pause", errorOf(await(offline.pause(PauseFor::hour)))},
    };
    // Status and code are the same for each operation. The wording is left open, but it must not
    // be empty, or the caller would have no words for the failure.
    for (const auto& [name, error] : results) {
        EXPECT_EQ(error.status, 0) << name;
        EXPECT_EQ(error.code, "UNREACHABLE") << name;
        EXPECT_FALSE(error.message.isEmpty()) << name;
    }
}

}  // namespace
