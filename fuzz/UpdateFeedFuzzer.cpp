// The update feed as the updater reads it, before any signature is checked.

#include "Property.h"
#include "updates/FeedUpdater.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Writes a release in the JSON form that readRelease takes, so that it can be read a second time.
// The bytes become text: a 32-byte digest turns into 64 hex digits, a 64-byte signature into 88
// base64 characters. The length goes out as a double, which is exact up to 2^53.
QByteArray feedOf(const FeedUpdater::Release& release) {
    return QJsonDocument(QJsonObject{{"version", release.version},
                                     {"url", release.url.toString(QUrl::FullyEncoded)},
                                     {"length", static_cast<double>(release.length)},
                                     {"sha256", QString::fromLatin1(release.sha256.toHex())},
                                     {"signature", QString::fromLatin1(release.signature.toBase64())}})
        .toJson();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QUrl feed(QStringLiteral("https://updates.quillo.test/wickly/feed.json"));
    const auto release = FeedUpdater::readRelease(bytesOf(data, size), feed, FeedUpdater::liveMaxBytes);
    // A refused feed is a normal outcome; the properties below bind accepted releases only.
    if (!release) return 0;

    // Compiled once and kept across inputs. 1.20.3 matches, while 1.20 and a part of ten digits do
    // not; nine digits still fit a 32-bit integer.
    static const QRegularExpression version(QStringLiteral("^[0-9]{1,9}\\.[0-9]{1,9}\\.[0-9]{1,9}$"));
    require(version.match(release->version).hasMatch(), "a version is three whole numbers");
    require(release->url.scheme() == u"https" && !release->url.host().isEmpty(),
            "a release is fetched over https");
    require(release->length >= 1 && release->length <= FeedUpdater::liveMaxBytes, "a length is in range");
    require(release->sha256.size() == 32 && release->signature.size() == 64,
            "digest and signature are whole");
    const QByteArray statement = FeedUpdater::statement(release->version, release->length, release->sha256,
                                                        FeedUpdater::buildPlatform());
    // The newlines on both sides require a whole line, so version 1.2.3 is not satisfied by a line
    // naming 1.2.30.
    require(statement.contains("\nversion " + release->version.toLatin1() + '\n'),
            "the statement names the version");
    require(statement.contains("\nplatform " + FeedUpdater::buildPlatform().toLatin1() + '\n'),
            "the statement names the platform");
    // Qt spells a fragment's "#" differently once written out; a fragment is never fetched.
    const auto again = FeedUpdater::readRelease(feedOf(*release), feed, FeedUpdater::liveMaxBytes);
    require(again.has_value(), "a release written out as a feed reads back");
    // Compares copies without their fragment, leaving both releases as read; every other part of
    // the URL must still agree.
    const auto fetched = [](const QUrl& url) { return url.adjusted(QUrl::RemoveFragment); };
    require(again->version == release->version && fetched(again->url) == fetched(release->url) &&
                again->length == release->length && again->sha256 == release->sha256 &&
                again->signature == release->signature,
            "a release written out as a feed reads back the same");
    return 0;
}
