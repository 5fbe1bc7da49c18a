#pragma once

#include "EventWait.h"
#include "GroupProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>

// quillo-dev-server on a free loopback port, standing in for Quillo's server, and what the
// benchmark asks it: its state read, and where a page redirects.
class QuilloStandIn final {
public:
    // What the server knows of the one Mac paired with it.
    struct Mac {
        int checkIns = 0;
        int pagesServed = 0;
    };

    // `options`: the server's own, such as "--check-in-seconds 5".
    static std::expected<std::unique_ptr<QuilloStandIn>, QString> start(
        const QString& program, const QString& seedFile, const QProcessEnvironment& environment,
        const QString& logFolder, EventWait& wait, const QStringList& options = {});

    const QUrl& base() const { return base_; }

    // `limit`: how long the server may take to answer; the state of thousands of texts is slow.
    std::expected<QJsonObject, QString> state(std::chrono::seconds limit = std::chrono::seconds{10});
    // Posts `body` to one of the dev API's paths, such as "/dev/faults".
    std::expected<void, QString> post(const QString& path, const QJsonDocument& body);
    // None until a Mac has paired.
    std::expected<std::optional<Mac>, QString> mac();
    // Where `page` sends the browser (its Location), without following it.
    std::expected<QString, QString> redirectOf(const QUrl& page);

private:
    explicit QuilloStandIn(EventWait& wait) : wait_(wait) {}

    EventWait& wait_;
    std::unique_ptr<GroupProcess> process_;
    QUrl base_;
    QNetworkAccessManager network_;
};
