#pragma once

#include "Desktop.h"
#include "MainWindowController.h"
#include "agent/Agent.h"
#include "agent/AgentClock.h"
#include "api/APITransport.h"
#include "identity/TokenStore.h"
#include "messages/ScriptRunner.h"
#include "platform/LoginItem.h"
#include "platform/MessagesOpener.h"
#include "updates/Updates.h"

#include <QSettings>
#include <QVariantMap>
#include <functional>
#include <memory>

// Everything the application state reaches the system through, handed in at creation.
struct AppPlatform {
    using AgentMaker = std::function<std::shared_ptr<Agent>(std::shared_ptr<const APIClient> client)>;
    // How every API client made for `base` reaches the server.
    using TransportMaker = std::function<std::shared_ptr<APITransport>(const QUrl& base)>;

    std::shared_ptr<QSettings> defaults;
    std::shared_ptr<TokenStore> tokens;
    TransportMaker makeTransport;
    std::function<QCoro::Task<QString>()> macName;
    std::shared_ptr<AgentClock> clock;
    AgentMaker makeAgent;
    std::shared_ptr<ScriptRunner> scripts;  // the stay-awake fix
    std::shared_ptr<MessagesOpener> messagesOpener;
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<MainWindowController> window;
    std::shared_ptr<LoginItem> loginItem;
    Updates::FrameworkMaker makeUpdateFramework;
    // Starts this program again without its window and ends this one; whether it could. None: no relaunch.
    std::function<bool()> relaunchQuietly = nullptr;
    QVariantMap information;  // the build's information: the update feed and key
};
