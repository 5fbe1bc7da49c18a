#include "LivePlatform.h"

#include "Face.h"
#include "LiveAgent.h"
#include "agent/SqliteSendLedger.h"
#include "agent/SystemClock.h"
#include "api/NetworkTransport.h"
#include "identity/DeviceFacts.h"
#include "identity/KeychainTokenStore.h"
#include "platform/MacBuild.h"
#include "platform/OsascriptRunner.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/ScriptMessagesOpener.h"
#include "platform/mac/LaunchAgentLoginItem.h"
#include "platform/mac/MacMessagesOpener.h"
#include "updates/BuildInformation.h"
#include "updates/BundleInstaller.h"
#include "updates/FeedUpdater.h"
#include "updates/SignatureCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTextStream>

namespace {

// The send ledger in the user's application data. One that cannot be opened is tried again at
// every tick; until then Wickly sends nothing and says why.
std::shared_ptr<SendLedger> openSendLedger() {
    return SqliteSendLedger::at(SqliteSendLedger::standardPath());
}

// An update replaces the whole installation, a Mac's bundle or an installed Linux folder; a build
// that runs from neither (the build tree) is not updated.
std::unique_ptr<UpdateFramework> folderUpdater(UpdateFramework::Settings settings,
                                               QNetworkAccessManager& session) {
    const QString programFolder = QCoreApplication::applicationDirPath();
    const std::optional<QString> installed = macBuild ? BundleInstaller::runningBundle(programFolder)
                                                      : BundleInstaller::runningFolder(programFolder);
    if (!installed) return nullptr;
    const SystemTools tools{.root = QStringLiteral("/"), .timeLimit = BundleInstaller::toolTimeLimit};
    const auto installer = std::make_shared<BundleInstaller>(
        *installed, tools, QCoreApplication::arguments().mid(1), &QCoreApplication::quit,
        BundleInstaller::renamePath,
        macBuild ? BundleInstaller::Place::macBundle : BundleInstaller::Place::linuxFolder);
    installer->removeLeftovers();
    return std::make_unique<FeedUpdater>(std::move(settings), currentAppVersion(), session,
                                         ed25519SignatureHolds, *installed,
                                         BundleInstaller::feedInstall(installer));
}

// The program a login starts: beside the headless program, the desktop one (which runs headless by
// itself where there is no display), as if the user had started Wickly.
QString loginProgram() {
    const QString desktop =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(WICKLY_DESKTOP_PROGRAM));
    return QFileInfo(desktop).isExecutable() ? desktop : QCoreApplication::applicationFilePath();
}

// Starts this program again and ends this one: with its options but no quillomac URL (each was
// handled once), as a login item so that no window opens, and waiting for this one to end.
bool relaunchQuietly() {
    QStringList arguments;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(u"--") && argument != FeedUpdater::relaunchedArgument &&
            argument != LoginItem::argument)
            arguments.append(argument);
    }
    arguments << LoginItem::argument << FeedUpdater::relaunchedArgument;
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments)) return false;
    QCoreApplication::quit();
    return true;
}

}  // namespace

AppPlatform makePlatform(std::shared_ptr<QSettings> defaults, QNetworkAccessManager& session,
                         const Face& face) {
    const auto scripts = std::make_shared<OsascriptRunner>();
    const auto ledger = openSendLedger();
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<MessagesOpener> messagesOpener;
    if constexpr (macBuild) {
        loginItem = std::make_shared<LaunchAgentLoginItem>(loginProgram());
        messagesOpener = std::make_shared<MacMessagesOpener>(SystemTools{});
    } else {
        loginItem = std::make_shared<AutostartLoginItem>(loginProgram());
        messagesOpener = std::make_shared<ScriptMessagesOpener>(scripts);
    }
    return AppPlatform{
        .defaults = std::move(defaults),
        .tokens = std::make_shared<KeychainTokenStore>(),
        .makeTransport =
            [&session](const QUrl& base) {
                return std::make_shared<NetworkTransport>(base, session, currentAppVersion);
            },
        .macName = currentMacName,
        .clock = std::make_shared<SystemClock>(),
        .makeAgent =
            [scripts, ledger](std::shared_ptr<const APIClient> client) {
                return makeLiveAgent(std::move(client), scripts, ledger);
            },
        .scripts = scripts,
        .messagesOpener = messagesOpener,
        .desktop = face.desktop,
        .window = face.window,
        .loginItem = loginItem,
        .makeUpdateFramework =
            [&session](UpdateFramework::Settings settings) {
                return folderUpdater(std::move(settings), session);
            },
        .relaunchQuietly = relaunchQuietly,
        .information = buildInformation(),
    };
}
