#include "EventLoop.h"
#include "StandInTools.h"
#include "platform/PropertyList.h"
#include "platform/mac/LaunchAgentLoginItem.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

using namespace std::chrono;

namespace {

// Spaces, an ampersand and angle brackets are in the path on purpose: the last two have a meaning
// in XML and must survive being written to the property list and read back.
const QString program = "/Applications/Wickly & <Co>.app/Contents/MacOS/Wickly";
const QString domain = "gui/501";
// launchctl addresses a job as its domain, a slash and its label, so this has to change together
// with `domain`.
const QString service = "gui/501/com.quillo.wickly";

// A launchctl that keeps the job's state in files of the test: `loaded` while launchd holds the
// job, `pid` its process while it runs, `refused` when loading is refused (the user switched
// Wickly off under Login Items).
class LaunchAgentLoginItemTest : public testing::Test {
protected:
    void SetUp() override {
        const QString state = stand.filePath("");
        // arg() fills in %1 alone; the %s marks are left for the shell's printf. print exits with
        // 113 for a job that is not held and shows a pid line only while the `pid` marker exists.
        // An unexpected subcommand exits with 64, so it cannot pass for success.
        stand.program("/bin/launchctl", QStringLiteral(R"sh(state='%1'
case "$1" in
print)
    if [ ! -e "$state/loaded" ]; then
        echo "Could not find service \"com.quillo.wickly\" in domain for user gui: 501" >&2
        exit 113
    fi
    printf '%s = {\n\tactive count = 1\n\ttype = LaunchAgent\n' "$2"
    if [ -e "$state/pid" ]; then printf '\tstate = running\n\n\tpid = %s\n' "$(cat "$state/pid")"; fi
    printf '}\n'
    ;;
bootstrap)
    if [ -e "$state/refused" ]; then echo 'Bootstrap failed: 5: Input/output error' >&2; exit 5; fi
    touch "$state/loaded"
    ;;
bootout)
    rm -f "$state/loaded" "$state/pid"
    ;;
*) exit 64 ;;
esac)sh")
                                            .arg(state));
    }

    // For `loaded` and `refused` it is enough that the file exists; `pid` needs the number as its
    // content.
    void mark(const QString& name, const QByteArray& content = {}) {
        QFile file(stand.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    bool marked(const QString& name) const { return QFile::exists(stand.filePath(name)); }

    // `limit` bounds how long a command may take; the test of a launchctl that never answers
    // shortens it.
    LaunchAgentLoginItem item(milliseconds limit = seconds(20)) {
        return LaunchAgentLoginItem(program, stand.filePath("LaunchAgents"), stand.tools(limit), domain);
    }
    QString definitionPath() const { return stand.filePath("LaunchAgents/com.quillo.wickly.plist"); }
    bool defined() const { return QFile::exists(definitionPath()); }

    StandInTools stand;
};

TEST_F(LaunchAgentLoginItemTest, AddingDefinesTheJobAndLoadsItIntoTheUsersDesktopSession) {
    auto login = item();
    EXPECT_FALSE(await(login.enabled()));
    EXPECT_TRUE(stand.calls().empty()) << "without a definition there is nothing to ask launchd";

    EXPECT_TRUE(await(login.add()));
    EXPECT_EQ(login.definitionPath(), definitionPath());
    // add() asks first and bootstraps because print found no job. The enabled() call above left no
    // entry, so these two are the whole log.
    EXPECT_EQ(stand.calls(),
              (std::vector<QStringList>{{"/bin/launchctl", "print", service},
                                        {"/bin/launchctl", "bootstrap", domain, definitionPath()}}));
    QFile file(definitionPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto job = PropertyList::read(file.readAll());
    ASSERT_TRUE(job);
    // Compares the parsed map as a whole, so a missing key fails and so does an extra one, while
    // the layout of the file does not matter.
    EXPECT_EQ(job->toMap(), (QVariantMap{
                                {"Label", "com.quillo.wickly"},
                                {"ProgramArguments", QVariantList{program, "--login-item"}},
                                {"RunAtLoad", true},
                                {"LimitLoadToSessionType", "Aqua"},
                                {"ProcessType", "Interactive"},
                                {"AssociatedBundleIdentifiers", QVariantList{"com.quillo.wickly"}},
                            }));
    EXPECT_TRUE(await(login.enabled()));
}

TEST_F(LaunchAgentLoginItemTest, AddingWhatLaunchdAlreadyHoldsOrRefuses) {
    struct Case {
        const char* name;
        QStringList marks;
        bool launchctlThere = true;
        bool added;
        bool bootstraps;
    };
    const Case cases[] = {
        {"already held: the definition counts from the next login", {"loaded"}, true, true, false},
        {"switched off by the user", {"refused"}, true, false, true},
        {"launchctl missing", {}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const QString& name : c.marks)
            mark(name);
        if (!c.launchctlThere) QFile::remove(stand.root() + "/bin/launchctl");
        auto login = item();
        EXPECT_EQ(await(login.add()), c.added);
        // The definition is written in all three cases, even where add() reports failure.
        EXPECT_TRUE(defined());
        bool bootstrapped = false;
        // value(1) gives an empty string for a call without arguments, where indexing would run
        // past the end.
        for (const QStringList& call : stand.calls())
            bootstrapped = bootstrapped || call.value(1) == "bootstrap";
        EXPECT_EQ(bootstrapped, c.bootstraps);
        // A definition alone is not enough: in the refused case the file exists, but launchd holds
        // no job and the item counts as off.
        EXPECT_EQ(await(login.enabled()), c.added);
        // All rounds share one fixture, so the log, the markers and the definition have to be
        // cleared by hand.
        QFile::remove(stand.filePath("calls"));
        QFile::remove(stand.filePath("loaded"));
        QFile::remove(stand.filePath("refused"));
        QFile::remove(definitionPath());
    }
}

TEST_F(LaunchAgentLoginItemTest, ALaunchctlThatNeverAnswersRefusesTheChange) {
    // exec puts sleep in the shell's place, so ending the command at the limit ends the sleeper
    // itself and leaves no child behind.
    stand.program("/bin/launchctl", "exec sleep 600");
    auto login = item(milliseconds(300));
    EXPECT_FALSE(await(login.add()));
    EXPECT_EQ(stand.calls().size(), 2u);  // print, then bootstrap: neither answered
    EXPECT_FALSE(await(login.enabled()));
    EXPECT_FALSE(await(login.remove()));
    EXPECT_FALSE(defined()) << "the definition goes even when launchd does not answer";
}

TEST_F(LaunchAgentLoginItemTest, RemovingUnloadsTheJobUnlessItsProcessIsThisWickly) {
    struct Case {
        const char* name;
        bool loaded;
        std::optional<qint64> pid;
        bool bootsOut;
    };
    const Case cases[] = {
        {"held, not running", true, std::nullopt, true},
        {"held, another process", true, QCoreApplication::applicationPid() + 1, true},
        {"held, this process: unloading would end it", true, QCoreApplication::applicationPid(), false},
        {"switched off by the user", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto login = item();
        ASSERT_TRUE(await(login.add()));
        // Drops the calls add() made, so the log compared below holds those of remove() alone.
        QFile::remove(stand.filePath("calls"));
        // Taken away after adding, which gives a job that is defined but no longer held by
        // launchd.
        if (!c.loaded) QFile::remove(stand.filePath("loaded"));
        if (c.pid) mark("pid", QByteArray::number(*c.pid));

        EXPECT_TRUE(await(login.remove()));
        EXPECT_FALSE(defined());
        // print comes first in every case, because its answer decides whether a bootout follows.
        std::vector<QStringList> expected{{"/bin/launchctl", "print", service}};
        if (c.bootsOut) expected.push_back({"/bin/launchctl", "bootout", service});
        EXPECT_EQ(stand.calls(), expected);
        // Holds even where the job stays loaded, because its definition is gone.
        EXPECT_FALSE(await(login.enabled()));
        // The marker survives only for the job that is this process: held and not booted out gives
        // true, held and booted out false, never held false.
        EXPECT_EQ(marked("loaded"), c.loaded && !c.bootsOut);
        QFile::remove(stand.filePath("loaded"));
        QFile::remove(stand.filePath("pid"));
    }
}

TEST_F(LaunchAgentLoginItemTest, AJobWhoseUnloadingFailsIsNotRemovedWhole) {
    // Already held, so add() needs no bootstrap to succeed.
    mark("loaded");
    auto login = item();
    ASSERT_TRUE(await(login.add()));
    // Swapped in after add(): print now succeeds without naming a process, so remove() goes on to
    // bootout, which fails with 5.
    stand.program("/bin/launchctl",
                  "[ \"$1\" = print ] && exit 0; echo 'Boot-out failed: 5: Input/output error' >&2; exit 5");
    EXPECT_FALSE(await(login.remove()));
    // The result is false although the definition is gone: the job stays loaded for now, but no
    // file is left to define it at the next login.
    EXPECT_FALSE(defined());
}

}  // namespace
