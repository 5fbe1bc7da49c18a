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

// Installs an update by putting a whole folder in the place of the running one: one design, two
// places. On a Mac the folder is the application bundle and the release is a zip archive of it
// (made with `ditto -c -k --keepParent Wickly.app`); on Linux it is Wickly's installed folder
// (PREFIX/lib/wickly: the programs and the web view plugin, with a VERSION file) and the release
// a gzipped tar archive of it (`tar -czf wickly-VERSION.tar.gz -C PREFIX/lib wickly`). The
// archive is already checked against its signed statement by FeedUpdater. Installing
//   1. unpacks it (`/usr/bin/ditto -x -k`, or `/usr/bin/tar -x -z -f`) into a hidden folder beside
//      the running one (".Wickly.app.install-XXXXXX", on the same file system, so that the swap
//      is two renames);
//   2. checks that it holds one folder of the running one's kind, of the version the statement
//      vouches for, with a program that is there: a bundle whose Info.plist names this
//      application, the version and its executable; or a folder named as the running one whose
//      VERSION file holds the version, with the program `wickly`;
//   3. renames the running folder into the hidden one, then the new one into its place;
//   4. starts the new one with this process's arguments and --relaunched (a Mac: `/usr/bin/open
//      -n BUNDLE --args ...`; Linux: its `wickly`, detached) and quits.
// A failure at any step leaves the running folder in its place (a swap already made is undone)
// and removes everything staged; after a relaunch the old folder is removed with the hidden one.
class BundleInstaller : public std::enable_shared_from_this<BundleInstaller> {
public:
    enum class Place { macBundle, linuxFolder };
    enum class Failure {
        staging,        // no folder could be made beside the bundle
        unpacking,      // ditto failed, was not there or did not end in time
        notTheRelease,  // the archive does not hold this application's bundle of the signed version
        swapping,       // a rename failed
        relaunching,    // open failed or did not end in time, or the new program did not start
    };
    using Rename = std::function<bool(const QString& from, const QString& to)>;
    using Quit = std::function<void()>;

    static constexpr std::chrono::milliseconds toolTimeLimit{120'000};

    // The name of the file in an installed Linux folder that holds its version.
    static inline const QString versionFile = QStringLiteral("VERSION");

    // `bundle` is the running bundle ("/Applications/Wickly.app") or folder; `arguments` this
    // process's own, passed on to the new one; `quit` ends this process once the new one is started.
    BundleInstaller(QString bundle, SystemTools tools, QStringList arguments, Quit quit,
                    Rename rename = renamePath, Place place = Place::macBundle);

    // Installs the archive of the release of `version` (the file stays the caller's), and relaunches.
    QCoro::Task<Result<void, Failure>> install(QString archive, QString version);

    // FeedUpdater's installation step: `install` on the staged archive, which it removes afterwards.
    static FeedUpdater::Install feedInstall(std::shared_ptr<BundleInstaller> installer);

    // Removes the folders of installations that ended midway, such as by a power cut.
    void removeLeftovers() const;

    // The bundle this executable runs from (".../Wickly.app" around Contents/MacOS); none when
    // it runs from no bundle.
    static std::optional<QString> runningBundle(const QString& executableFolder);
    // The installed Linux folder this executable runs from (the one with a VERSION file); none
    // when it runs from elsewhere, such as the build tree.
    static std::optional<QString> runningFolder(const QString& executableFolder);

    static bool renamePath(const QString& from, const QString& to);

private:
    // The bundle in `unpacked` when it is this application's, of `version`; else none.
    std::optional<QString> releaseBundle(const QString& unpacked, const QString& version) const;
    // The installed folder in `unpacked` when it is this one's, of `version`; else none.
    std::optional<QString> releaseFolder(const QString& unpacked, const QString& version) const;
    QCoro::Task<bool> unpack(QString archive, QString into);
    QCoro::Task<bool> relaunch();
    QString stagingPattern() const;

    QString bundle_;
    SystemTools tools_;
    QStringList arguments_;
    Quit quit_;
    Rename rename_;
    Place place_;
};
