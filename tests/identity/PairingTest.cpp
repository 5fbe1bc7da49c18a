#include "EventLoop.h"
#include "FakeQuilloPeer.h"
#include "identity/Pairing.h"

#include <gtest/gtest.h>
#include <QNetworkAccessManager>
#include <QUrlQuery>

namespace {

class MemoryTokenStore final : public TokenStore {
public:
    std::optional<QString> token;
    std::optional<KeychainError> failure;

    QCoro::Task<std::optional<QString>> read() override {
        std::optional<QString> copy = token;  // a member co_returned would be moved from
        co_return copy;
    }
    QCoro::Task<Result<void, KeychainError>> save(QString value) override {
        if (failure) co_return std::unexpected(*failure);
        token = value;
        co_return std::expected<void, KeychainError>{};
    }
    QCoro::Task<void> remove() override {
        token.reset();
        co_return;
    }
};

class PairingTest : public testing::Test {
protected:
    Pairing pairing(QUrl base = {}) {
        auto client = std::make_shared<APIClient>(base.isEmpty() ? peer.base() : base, std::nullopt, session,
                                                  [] { return QStringLiteral("1.0.0"); });
        return Pairing(client, QStringLiteral("Lisa's iMac & Co"), store);
    }

    FakeQuilloPeer peer;
    QNetworkAccessManager session;
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
};

TEST(ConnectCode, ThirtyTwoCharactersFromTheAlphabetWithoutBias) {
    // A source that fails once, then gives mostly bytes that must be dropped.
    int draws = 0;
    const auto biased = [&](int count) -> std::optional<QByteArray> {
        if (draws++ == 0) return std::nullopt;
        QByteArray bytes(count, char(255));
        bytes[0] = char(0);    // "0"
        bytes[1] = char(61);   // "z"
        bytes[2] = char(62);   // "0" again
        bytes[3] = char(247);  // 247 % 62 = 61: "z"
        bytes[4] = char(248);  // dropped
        return bytes;
    };
    const QString code = Pairing::makeConnectCode(biased);
    EXPECT_EQ(code.size(), 32);
    EXPECT_TRUE(code.startsWith("0z0z0z0z"));
    EXPECT_EQ(draws, 9);  // one failed draw, then four characters per draw

    for (int i = 0; i < 50; ++i) {
        const QString random = Pairing::makeConnectCode(Pairing::systemRandomBytes);
        ASSERT_EQ(random.size(), 32);
        for (const QChar c : random)
            ASSERT_TRUE(Pairing::codeAlphabet.contains(c));
    }
}

TEST_F(PairingTest, TheBrowserGoesToTheConnectPageWithTheCodeAndTheName) {
    auto flow = pairing(QUrl("https://app.quillo.example/base"));
    const QUrl url = flow.browserURL();
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.path(), "/base/settings/integrations/mac/connect");
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].first, "code");
    EXPECT_EQ(items[0].second.size(), 32);
    EXPECT_EQ(items[1], (std::pair<QString, QString>{"name", "Lisa's iMac & Co"}));
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).endsWith("&name=Lisa%27s%20iMac%20%26%20Co"));
    EXPECT_NE(QUrlQuery(flow.browserURL()).queryItemValue("code"),
              items[0].second);  // a fresh code each time
}

TEST_F(PairingTest, CallbacksAreCheckedBeforeTheCodeIsUsed) {
    peer.answer("/api/mac/connect", FakeQuilloPeer::data({{"token", "tok-1"}, {"deviceId", "d-1"}}));
    auto flow = pairing();
    const QString code = QUrlQuery(flow.browserURL()).queryItemValue("code");
    const Pairing::Error notACallback = Pairing::Failure::notACallback;
    const char* refused[] = {
        "https://connected?code=abc",  "quillomac://elsewhere?code=abc",
        "quillomac://connected",       "quillomac://connected?Code=abc",
        "quillomac://connected?code=", "quillomac://connected?other=1",
        "connected?code=abc",
    };
    for (const char* url : refused) {
        const auto result = await(flow.finish(QUrl(url)));
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error(), notACallback) << url;
    }
    EXPECT_TRUE(flow.underway());
    EXPECT_TRUE(peer.requestsTo("/api/mac/connect").empty());

    EXPECT_TRUE(await(flow.finish(QUrl("QUILLOMAC://CONNECTED?code=one-time&code=second"))));
    EXPECT_EQ(store->token, "tok-1");
    const auto sent = peer.requestsTo("/api/mac/connect");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), (QJsonObject{{"code", code}, {"oneTime", "one-time"}}));
    EXPECT_FALSE(sent[0].header("Authorization"));

    const auto again = await(flow.finish(QUrl("quillomac://connected?code=one-time")));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), Pairing::Error(Pairing::Failure::notUnderway));
    EXPECT_EQ(peer.requestsTo("/api/mac/connect").size(), 1u);
}

TEST_F(PairingTest, WithoutAnAttemptOrAfterAFailureTheCodeIsGone) {
    auto never = pairing();
    EXPECT_EQ(await(never.finish(QUrl("quillomac://connected?code=x"))).error(),
              Pairing::Error(Pairing::Failure::notUnderway));
    EXPECT_EQ(await(never.finish(QUrl("quillomac://connected?code="))).error(),
              Pairing::Error(Pairing::Failure::notACallback));

    peer.answerOnce("/api/mac/connect",
                    FakeQuilloPeer::json(410, R"({"error":"That code has expired.","code":"EXPIRED"})"));
    auto refused = pairing();
    refused.browserURL();
    EXPECT_EQ(await(refused.finish(QUrl("quillomac://connected?code=x"))).error(),
              Pairing::Error(APIError{410, "EXPIRED", "That code has expired."}));
    EXPECT_FALSE(refused.underway());

    peer.answer("/api/mac/connect", FakeQuilloPeer::data({{"token", "tok-2"}, {"deviceId", "d-2"}}));
    store->failure = KeychainError{-25299};
    auto unsaved = pairing();
    unsaved.browserURL();
    EXPECT_EQ(await(unsaved.finish(QUrl("quillomac://connected?code=x"))).error(),
              Pairing::Error(KeychainError{-25299}));
    EXPECT_FALSE(store->token);
}

}  // namespace
