/*
 * Checks that a library carried as bytes in memory can be loaded and its entries looked up by
 * name. A test hands the bytes over with provide(), then asks resolve() for an entry, and gets
 * either a pointer or a sentence saying why not. The built probe libraries are found through paths
 * that the build defines as macros.
 */
#include "app/BundledLibrary.h"
#include "identity/DeviceFacts.h"

#include <gtest/gtest.h>
#include <QFile>

namespace {

// The bytes of a built library, kept for the whole run as the program's own would be.
std::span<const std::byte> bytesOf(const char* path) {
    // Growing the vector moves the QByteArray objects but not their heap data, so spans given out
    // earlier stay valid.
    static std::vector<QByteArray> kept;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    kept.push_back(file.readAll());
    return std::as_bytes(std::span(kept.back().constData(), std::size_t(kept.back().size())));
}

using Answer = int (*)();

TEST(BundledLibraryTest, ACarriedLibraryOfTheProgramsVersionLoadsOnceFromItsBytes) {
    const auto bytes = bytesOf(WICKLY_PROBE_CURRENT);
    ASSERT_FALSE(bytes.empty());
    BundledLibrary::provide("probe-current", bytes);

    const Result<void*, QString> first = BundledLibrary::resolve("probe-current", "probeAnswer");
    ASSERT_TRUE(first) << first.error().toStdString();
    EXPECT_EQ(reinterpret_cast<Answer>(*first)(), 42);
    const Result<void*, QString> again = BundledLibrary::resolve("probe-current", "probeAnswer");
    ASSERT_TRUE(again);
    // The same address twice shows that the second call used the library already loaded.
    EXPECT_EQ(*again, *first);

    const Result<void*, QString> missing = BundledLibrary::resolve("probe-current", "noSuchEntry");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "probe-current has no noSuchEntry");
}

TEST(BundledLibraryTest, ALibraryThatCannotServeIsRefusedWithTheReason) {
    // Static, so the bytes outlast the test just as those from bytesOf do.
    static const QByteArray notALibrary("#!/bin/sh\necho not a library\n");
    struct Case {
        const char* name;
        std::span<const std::byte> bytes;
        QString reason;
    };
    const Case cases[] = {
        {"probe-old", bytesOf(WICKLY_PROBE_OLD),
         QStringLiteral("probe-old is of version 0.0.1, not %1").arg(currentAppVersion())},
        {"probe-garbage", std::as_bytes(std::span(notALibrary.constData(), std::size_t(notALibrary.size()))),
         QStringLiteral("probe-garbage can't be loaded: ")},
        {"probe-never-provided", {}, QStringLiteral("probe-never-provided can't be loaded: ")},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.name);
        if (!refused.bytes.empty()) BundledLibrary::provide(refused.name, refused.bytes);
        const Result<void*, QString> resolved = BundledLibrary::resolve(refused.name, "probeAnswer");
        ASSERT_FALSE(resolved);
        // Only the start is compared, as the loader's own words may follow.
        EXPECT_TRUE(resolved.error().startsWith(refused.reason)) << resolved.error().toStdString();
    }
}

}  // namespace
