// Runs inside tests/support/with-keyring: a private D-Bus session with an unlocked keyring.
#include "EventLoop.h"
#include "identity/KeychainTokenStore.h"

#include <gtest/gtest.h>

namespace {

TEST(KeychainTokenStore, SavesReadsAndDeletesOneItem) {
    KeychainTokenStore store(QStringLiteral("com.quillo.wickly.tests"));
    await(store.remove());
    EXPECT_EQ(await(store.read()), std::nullopt);

    EXPECT_TRUE(await(store.save(QStringLiteral("first-token"))));
    EXPECT_EQ(await(store.read()), "first-token");
    EXPECT_TRUE(await(store.save(QStringLiteral("second-token"))));
    EXPECT_EQ(await(store.read()), "second-token");
    EXPECT_EQ(await(KeychainTokenStore(QStringLiteral("com.quillo.other")).read()), std::nullopt);

    await(store.remove());
    EXPECT_EQ(await(store.read()), std::nullopt);
    await(store.remove());  // deleting what is not there is no failure
}

}  // namespace
