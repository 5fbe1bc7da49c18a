#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <string>

namespace httplib {
class Client;
}

// The real quillo-dev-server, started on a free loopback port for one test and stopped with it.
// Plain HTTP reaches its pages and its dev API; Wickly's own client reaches the Mac's API.
class DevServerProcess {
public:
    struct Reply {
        int status = 0;
        std::string body;
        std::string location;
        std::string setCookie;

        QJsonObject json() const;
    };

    explicit DevServerProcess(const QStringList& arguments = {});
    ~DevServerProcess();

    bool started() const { return base_.isValid() && !base_.isEmpty(); }
    const QUrl& base() const { return base_; }

    Reply get(const std::string& target, const std::string& cookie = {});
    // A POST with the headers Wickly sends and, when given, its bearer token.
    Reply postAsMac(const std::string& path, const std::string& body, const std::string& token = {});
    Reply post(const std::string& path, const QJsonValue& body);

    QJsonObject state();
    // Pairs a Mac named `name` through the connect page and the connect endpoint; its token.
    QString pair(const QString& name = QStringLiteral("Front Desk Mac"));

private:
    QProcess process_;
    QUrl base_;
    std::unique_ptr<httplib::Client> http_;
};
