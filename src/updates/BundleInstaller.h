#pragma once

#include "FeedUpdater.h"
#include "async/Result.h"
#include "platform/SystemTools.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Installs an update on a Mac. The release is a zip archive of the application bundle (made with
// `ditto -c -k --keepParent Wickly.app`), already checked against its signed statement by
// FeedUpdater. Installing
//   1. unpacks it with `/usr/bin/ditto -x -k` into a hidden folder beside the running bundle
//      (".Wickly.app.install-XXXXXX", on the same file system, so that the swap is two renames);
//   2. checks that it holds one bundle, and that its Info.plist names this application and the
//      version the statement vouches for, and an executable that is there;
//   3. renames the running bundle into that folder, then the new one into its place;
//   4. starts the new bundle with `/usr/bin/open -n BUNDLE --args ... --relaunched` and quits.
// A failure at any step leaves the running bundle in its place (a swap already made is undone)
// and removes everything staged; after a relaunch the old bundle is removed with the folder.
class BundleInstaller : public std::enable_shared_from_this<BundleInstaller> {
public:
    enum class Failure {
        staging,        // no folder could be made beside the bundle
        unpacking,      // ditto failed, was not there or did not end in time
        notTheRelease,  // the archive does not hold this application's bundle of the signed version
        swapping,       // a rename failed
        relaunching,    // open failed, or did not end in time
    };
    using Rename = std::function<bool(const QString& from, const QString& to)>;
    using Quit = std::function<void()>;

    static constexpr std::chrono::milliseconds toolTimeLimit{120'000};

    // `bundle` is the running bundle ("/Applications/Wickly.app"); `arguments` this process's
    // own, passed on to the new one; `quit` ends this process once the new one is started.
    BundleInstaller(QString bundle, SystemTools tools, QStringList arguments, Quit quit,
                    Rename rename = renamePath);

    // Installs the archive of the release of `version` (the file stays the caller's), and relaunches.
    QCoro::Task<Result<void, Failure>> install(QString archive, QString version);

    // FeedUpdater's installation step: `install` on the staged archive, which it removes afterwards.
    static FeedUpdater::Install feedInstall(std::shared_ptr<BundleInstaller> installer);

    // Removes the folders of installations that ended midway, such as by a power cut.
    void removeLeftovers() const;

    // The bundle this executable runs from (".../Wickly.app" around Contents/MacOS); none when
    // it runs from no bundle.
    static std::optional<QString> runningBundle(const QString& executableFolder);

    static bool renamePath(const QString& from, const QString& to);

private:
    // The bundle in `unpacked` when it is this application's, of `version`; else none.
    std::optional<QString> releaseBundle(const QString& unpacked, const QString& version) const;
    QString stagingPattern() const;

    QString bundle_;
    SystemTools tools_;
    QStringList arguments_;
    Quit quit_;
    Rename rename_;
};
