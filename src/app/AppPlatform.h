#pragma once

#include "Desktop.h"
#include "MainWindowController.h"
#include "Updates.h"
#include "agent/Agent.h"
#include "agent/AgentClock.h"
#include "identity/TokenStore.h"
#include "messages/ScriptRunner.h"
#include "platform/LoginItem.h"

#include <QSettings>
#include <QVariantMap>
#include <functional>
#include <memory>

class QNetworkAccessManager;

// Everything the application state reaches the system through, handed in at creation.
struct AppPlatform {
    using AgentMaker = std::function<std::shared_ptr<Agent>(std::shared_ptr<const APIClient> client)>;

    std::shared_ptr<QSettings> defaults;
    std::shared_ptr<TokenStore> tokens;
    QNetworkAccessManager* session = nullptr;  // the shared session of every API client
    std::function<QString()> appVersion;
    std::function<QString()> macName;
    std::shared_ptr<AgentClock> clock;
    AgentMaker makeAgent;
    std::shared_ptr<ScriptRunner> scripts;  // the stay-awake fix and opening Messages
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<MainWindowController> window;
    std::shared_ptr<LoginItem> loginItem;
    Updates::FrameworkMaker makeUpdateFramework;
    QVariantMap information;  // the build's information: the update feed and key
};
