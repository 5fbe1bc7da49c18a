#pragma once

#include <QObject>
#include <QVariant>
#include <functional>

// The one object the web channel publishes, and only to Wickly's own script in its isolated
// world: the page's posts arrive here as they were posted, whatever their type.
class BridgeInbox final : public QObject {
    Q_OBJECT

public:
    using Receive = std::function<void(const QVariant& body)>;

    explicit BridgeInbox(Receive receive, QObject* parent = nullptr)
        : QObject(parent), receive_(std::move(receive)) {}

    Q_INVOKABLE void post(const QVariant& body) { receive_(body); }

private:
    Receive receive_;
};
