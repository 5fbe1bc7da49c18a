#pragma once

#include "FaultPlan.h"
#include "QuilloState.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// Quillo's server on 127.0.0.1: routes each request to the state under one lock, checks the
// headers every API request must carry, counts wire-format violations, puts in the faults asked
// for with /dev/faults, and after every change writes the state read to the state file when
// there is one.
class DevServer {
public:
    struct Options {
        int port = 0;
        QuilloState::Options state;
        std::optional<QString> stateFile;
    };

    explicit DevServer(const Options& options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds 127.0.0.1; the port is the chosen one, or 0 when binding failed.
    int bind();
    QString base() const;
    // Serves until stop() is called from another thread.
    void serve();
    void stop();

    // Applies a seed (the dev API's sections in one object); the refusal when it is refused.
    std::optional<QString> seed(const QByteArray& json);

private:
    // The faults an endpoint of the Mac's API meets: none for connect; claim and report, which
    // act in a way a lost answer hides, also the drop after acting.
    enum class Faults { none, anyButDrop, any };

    void route();
    void answer(const httplib::Request& in, httplib::Response& out, const std::function<DevAnswer()>& work);
    void answerMac(const httplib::Request& in, httplib::Response& out, Faults faults,
                   const std::function<DevAnswer(const QString& token)>& call);
    // Runs `work` under the lock, counts its violation and writes the state file after a change.
    DevAnswer locked(const httplib::Request& in, const std::function<DevAnswer()>& work);
    DevAnswer setFaults(const httplib::Request& in);
    QJsonObject stateRead();
    void writeStateFile();

    Options options_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<QuilloState> state_;
    FaultPlan faults_;
    std::mutex mutex_;
};
