// The server's answers as the API client reads them. The input's first line names the call and
// the HTTP status ("claim 200"); the rest is the body the transport hands back.

#include "Property.h"
#include "api/APIClient.h"

#include <QCoroTask>

namespace {

// Answers every request at once with one status and body.
class CannedTransport final : public APITransport {
public:
    CannedTransport(int status, QByteArray body) : status_(status), body_(std::move(body)) {}

    QCoro::Task<Result<HttpAnswer, APIError>> post(QString, QJsonObject, std::optional<QString>) override {
        co_return HttpAnswer{status_, body_};
    }

private:
    int status_;
    QByteArray body_;
};

// QCoro's tasks start at once; with a transport that never waits, the call has ended when
// `call` returns, and `into` holds its answer.
template <typename T, typename Call>
QCoro::Task<void> store(Call call, std::optional<T>& into) {
    into = co_await call();
}

template <typename T, typename Call>
T answerOf(Call call) {
    std::optional<T> answer;
    store<T>(call, answer);
    require(answer.has_value(), "the call answers without waiting");
    return std::move(*answer);
}

// The same call, twice: equal answers, and an answer outside 200-299 is an error carrying the status.
template <typename Call>
void check(Call call, int status) {
    using Answer = typename decltype(call())::value_type;
    const auto first = answerOf<Answer>(call);
    const auto second = answerOf<Answer>(call);
    require(first.expected() == second.expected(), "decoding the same body twice gives the same record");
    if (status < 200 || status > 299) {
        require(!first, "an answer outside 200-299 is an error");
        require(first.error().status == status, "the error keeps the HTTP status");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = bytesOf(data, size);
    const qsizetype lineEnd = input.indexOf('\n');
    if (lineEnd < 0) return -1;
    const QList<QByteArray> head = input.left(lineEnd).split(' ');
    if (head.size() != 2) return -1;
    bool isNumber = false;
    const int status = head.at(1).toInt(&isNumber);
    if (!isNumber || status < 100 || status > 599) return -1;
    const QByteArray call = head.at(0);

    const APIClient client(QUrl(QStringLiteral("https://quillo.test")), QStringLiteral("token"),
                           std::make_shared<CannedTransport>(status, input.mid(lineEnd + 1)));
    if (call == "connect") {
        check([&] { return client.connect(QStringLiteral("code"), QStringLiteral("once")); }, status);
    } else if (call == "check-in") {
        check([&] { return client.checkIn(CheckIn{}); }, status);
    } else if (call == "claim") {
        check([&] { return client.claim(); }, status);
    } else if (call == "report") {
        check([&] { return client.report(QStringLiteral("text-1"), Report{}); }, status);
    } else if (call == "copies") {
        check([&] { return client.sendCopies(CopyBatch{}); }, status);
    } else {
        return -1;
    }
    return 0;
}
