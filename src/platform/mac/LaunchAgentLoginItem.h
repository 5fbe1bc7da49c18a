#pragma once

#include "platform/LoginItem.h"
#include "platform/SystemTools.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Launch at login on a Mac: a LaunchAgent, ~/Library/LaunchAgents/com.quillo.wickly.plist, that
// runs the bundle's executable with --login-item at every login to the desktop, loaded into and
// out of the user's GUI domain with `launchctl bootstrap` and `launchctl bootout`.
//
// Enabled means the definition is there and launchd holds the job (`launchctl print` answers 0).
// A definition launchd does not hold is one the user switched off under Login Items ("Allow in
// the Background"), or whose loading was refused: not enabled.
//
// Loading the job starts a Wickly at once (it runs at load); that one finds this one running and
// ends. Unloading a job ends its process, so the job is not unloaded while its process is this
// Wickly: removing the definition is enough, and launchd forgets the job when the session ends.
class LaunchAgentLoginItem final : public LoginItem {
public:
    static inline const QString label = QStringLiteral(WICKLY_BUNDLE_ID);

    // `program` is the bundle's executable; `folder` the user's LaunchAgents folder; `domain`
    // the user's GUI domain ("gui/501").
    LaunchAgentLoginItem(QString program, QString folder = standardFolder(), SystemTools tools = {},
                         QString domain = userDomain());

    QCoro::Task<bool> enabled() override;
    QCoro::Task<bool> add() override;
    QCoro::Task<bool> remove() override;

    QString definitionPath() const;
    // The property list that runs `program` as the login item.
    static QByteArray definition(const QString& program);
    static QString standardFolder();
    static QString userDomain();

private:
    // launchctl's view of the job: whether it holds it, and its process when it runs.
    struct Job {
        bool loaded = false;
        std::optional<qint64> pid;
    };

    // None when launchctl did not answer.
    QCoro::Task<std::optional<Job>> job();

    QString program_;
    QString folder_;
    SystemTools tools_;
    QString domain_;
};
