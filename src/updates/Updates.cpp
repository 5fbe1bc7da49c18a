/*
 * Turns the build's information into framework settings and connects the framework to the
 * installer's gate. Both the feed and the key must pass their checks, or nothing is started. A
 * maker that returns null leaves controller_ empty, so a later start tries again.
 */
#include "Updates.h"

#include <QUrl>

namespace {

constexpr qsizetype signingKeyBytes = 32;

std::optional<QUrl> feedURL(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString();
    const QUrl url(text, QUrl::StrictMode);
    // The scheme is compared as written: "HTTPS:" is not "https".
    if (!url.isValid() || !text.startsWith(QStringLiteral("https:")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QByteArray> publicKey(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    // toLatin1 turns characters outside Latin-1 into question marks, which are not Base64, so the
    // strict decoding below refuses them. A 32-byte key is 44 characters here, padding included.
    const QByteArray text = value.toString().toLatin1();
    if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;  // standard Base64 is padded
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != signingKeyBytes) return std::nullopt;
    return decoded.decoded;
}

}  // namespace

Updates::Updates(std::shared_ptr<Installer> installer, FrameworkMaker makeFramework)
    : installer_(std::move(installer)), makeFramework_(std::move(makeFramework)) {}

void Updates::start(const QVariantMap& information) {
    if (controller_) return;
    const auto settings = configured(information);
    if (!settings) return;
    controller_ = makeFramework_(*settings);
    if (!controller_) return;
    // The framework's callback holds the installer weakly, so it does not keep it alive; once the
    // installer is gone, an offer is answered with false.
    std::weak_ptr<Installer> installer = installer_;
    controller_->start([installer](UpdateFramework::InstallNow installNow) {
        const auto gate = installer.lock();
        return gate && gate->readyToInstall(std::move(installNow));
    });
}

std::optional<UpdateFramework::Settings> Updates::configured(const QVariantMap& information) {
    const auto feed = feedURL(information.value(feedKey));
    const auto key = publicKey(information.value(publicKeyKey));
    if (!feed || !key) return std::nullopt;
    return UpdateFramework::Settings{*feed, *key, checkInterval};
}
