#include "EventLoop.h"
#include "identity/ServerAddress.h"
#include "identity/ServerBoundTokenStore.h"

#include <gtest/gtest.h>

namespace {

// The keychain item as it is stored.
class KeychainItem final : public TokenStore {
public:
    std::optional<QString> secret;

    QCoro::Task<std::optional<QString>> read() override {
        std::optional<QString> copy = secret;  // a member co_returned would be moved from
        co_return copy;
    }
    QCoro::Task<Result<void, KeychainError>> save(QString value) override {
        secret = value;
        co_return std::expected<void, KeychainError>{};
    }
    QCoro::Task<void> remove() override {
        secret.reset();
        co_return;
    }
};

const QUrl serverA("https://quillo-a.example");

class ServerBoundTokenStoreTest : public testing::Test {
protected:
    ServerBoundTokenStore boundTo(const QUrl& server) { return ServerBoundTokenStore(keychain, server); }

    std::shared_ptr<KeychainItem> keychain = std::make_shared<KeychainItem>();
};

// A token saved for one server is read for that server's origin only: a server setting changed
// by anyone finds no token to send.
TEST_F(ServerBoundTokenStoreTest, ATokenIsReadOnlyForTheOriginItWasIssuedBy) {
    ASSERT_TRUE(await(boundTo(QUrl("https://Quillo-A.example/prefix")).save("token-a")));
    EXPECT_EQ(ServerBoundTokenStore::decode(keychain->secret.value_or("")),
              (ServerBoundTokenStore::Item{"token-a", "https://quillo-a.example"}));
    const std::pair<const char*, bool> servers[] = {
        {"https://quillo-a.example", true},
        {"https://QUILLO-A.example:443/other", true},
        {"https://quillo-b.example", false},
        {"https://quillo-a.example:8443", false},
        {"http://quillo-a.example", false},
        {"https://quillo-a.example.evil.example", false},
        {"https://evil.example/quillo-a.example", false},
    };
    for (const auto& [server, reads] : servers)
        EXPECT_EQ(await(boundTo(QUrl(server)).read()),
                  reads ? std::optional<QString>("token-a") : std::nullopt)
            << server;
}

// An item kept before the origin was: a bare token, issued by the default server.
TEST_F(ServerBoundTokenStoreTest, ABareTokenBelongsToTheDefaultServer) {
    for (const char* bare : {"legacy-token", R"({"token":"no origin"})", R"(["origin","token"])"}) {
        keychain->secret = bare;
        EXPECT_EQ(await(boundTo(defaultServer()).read()), std::optional<QString>(bare));
        EXPECT_EQ(await(boundTo(serverA).read()), std::nullopt) << bare;
    }
}

// Signing out of another server leaves this one's token alone; signing out of its own removes it.
TEST_F(ServerBoundTokenStoreTest, OnlyTheTokensOwnServerRemovesIt) {
    ASSERT_TRUE(await(boundTo(serverA).save("token-a")));
    await(boundTo(QUrl("https://quillo-b.example")).remove());
    EXPECT_EQ(await(boundTo(serverA).read()), std::optional<QString>("token-a"));
    await(boundTo(serverA).remove());
    EXPECT_EQ(keychain->secret, std::nullopt);
    // Pairing with another server replaces the item: there is only ever one.
    ASSERT_TRUE(await(boundTo(serverA).save("token-a")));
    ASSERT_TRUE(await(boundTo(QUrl("https://quillo-b.example")).save("token-b")));
    EXPECT_EQ(await(boundTo(serverA).read()), std::nullopt);
    EXPECT_EQ(await(boundTo(QUrl("https://quillo-b.example")).read()), std::optional<QString>("token-b"));
}

}  // namespace
