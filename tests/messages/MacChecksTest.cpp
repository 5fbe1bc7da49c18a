/*
 * Checks the rules that turn macOS command output and status numbers into the states shown to the
 * user, then the routine that gathers those states through a probe. The rules are tested directly
 * with made-up text and numbers. The gathering is tested with a fake probe that returns set
 * answers and notes what it was asked, so no command is run. Throughout, a missing or unreadable
 * answer must come out as unknown, not as ok or as something the user has to mend.
 */
#include "EventLoop.h"
#include "messages/MacChecks.h"

#include <gtest/gtest.h>

using namespace MacCheckRules;
using State = CheckResult::State;

namespace {

// Listings are written a line at a time; a header is the section name and a colon.
QString listing(const QStringList& lines, const QString& lineEnd = "\n") {
    // The last line gets an ending too, as in a command's real output: two lines "a" and "b"
    // become "a\nb\n".
    return lines.join(lineEnd) + lineEnd;
}

// Judges each listing twice, once for staying awake and once for the lid, because the two can
// disagree: a listing with a battery but no AC sleep value leaves the first unknown and still
// settles the second.
TEST(MacCheckRules, SleepSettings) {
    struct Case {
        const char* name;
        QString output;
        CheckResult awake;
        CheckResult lid;
    };
    const CheckResult ok{State::ok, std::nullopt};
    const CheckResult unknown{State::unknown, std::nullopt};
    // Expected whenever the listing has a Battery Power section, whatever its values, since that
    // section is what tells a portable from a desktop.
    const CheckResult portable{State::needsYou, "This Mac sleeps when its lid is closed."};
    // The wording depends on the sections as well as the number: AC sleep 10 reads "after 10
    // minutes" without a battery, while AC sleep 1 beside a battery adds "when it's plugged in". A
    // missing autorestart is no complaint; only the value 0 is. In the real listing AC sleep is 0
    // and battery sleep is 1, so the battery is blamed, and the remark in brackets after the 1
    // must not spoil the number.
    const Case cases[] = {
        {"AC only, awake", listing({"AC Power:", " sleep 0", " autorestart 1"}), ok, ok},
        {"with a battery", listing({"AC Power:", " sleep 0", " autorestart 1", "Battery Power:", " sleep 0"}),
         ok, portable},
        {"AC sleep 1 with a battery",
         listing({"AC Power:", " sleep 1", "Battery Power:", " sleep 0"}),
         {State::needsYou, "This Mac sleeps after 1 minute when it's plugged in."},
         portable},
        {"AC sleep 10, no battery",
         listing({"AC Power:", " sleep 10"}),
         {State::needsYou, "This Mac sleeps after 10 minutes."},
         ok},
        {"battery sleep 5",
         listing({"AC Power:", " sleep 0", "Battery Power:", " sleep 5"}),
         {State::needsYou, "This Mac sleeps after 5 minutes on battery."},
         portable},
        {"no restart after a power cut",
         listing({"AC Power:", " sleep 0", " autorestart 0"}),
         {State::needsYou, "This Mac doesn't start up after a power cut."},
         ok},
        {"no header", listing({" sleep 0"}), ok, ok},
        {"a remark after the value",
         listing({"AC Power:", " sleep                1 (sleep prevented by coreaudiod)"}),
         {State::needsYou, "This Mac sleeps after 1 minute."},
         ok},
        {"empty", "", unknown, unknown},
        {"AC without sleep", listing({"AC Power:", " displaysleep 10"}), unknown, unknown},
        {"battery but no AC sleep", listing({"AC Power:", " womp 1", "Battery Power:", " sleep 0"}), unknown,
         portable},
        {"displaysleep is not sleep",
         listing({"AC Power:", " displaysleep 0", " disksleep 0", " sleep 3"}),
         {State::needsYou, "This Mac sleeps after 3 minutes."},
         ok},
        {"a value that is not a number is passed over", listing({"AC Power:", " sleep x", " sleep 0"}), ok,
         ok},
        {"a later header replaces an earlier one",
         listing({"AC Power:", " sleep 9", "AC Power:", " sleep 0"}), ok, ok},
        {"a real listing with CR LF",
         listing(
             {"System-wide power settings:", "Currently in use:", "Battery Power:", " lidwake              1",
              " standby              1", " sleep                1 (sleep prevented by sharingd)",
              " womp                 0", "AC Power:", " Sleep On Power Button 1", " autorestart          1",
              " sleep                0", " displaysleep         10", " disksleep            10"},
             "\r\n"),
         {State::needsYou, "This Mac sleeps after 1 minute on battery."},
         portable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(awake(c.output), c.awake) << c.name;
        EXPECT_EQ(lid(c.output), c.lid) << c.name;
    }
    // No output at all has to give the same answer as the empty listing above.
    EXPECT_EQ(awake(std::nullopt), unknown);
    EXPECT_EQ(lid(std::nullopt), unknown);
}

TEST(MacCheckRules, SectionsAndSettings) {
    const auto sections = pmsetSections("top\r\nAC Power:\n  sleep 1\n");
    // Lines before the first header are filed under the empty name. CR and LF each end a line, so
    // "top\r\n" leaves a blank entry behind "top"; readers of a section must put up with such
    // blanks.
    EXPECT_EQ(sections.value(""), (QStringList{"top", ""}));
    EXPECT_EQ(sections.value("AC Power"), (QStringList{"  sleep 1", ""}));
    // A sign is part of the number. A value too large for an integer or a missing one gives
    // nothing instead of a clipped or zero value, which could pass for "never sleeps".
    EXPECT_EQ(settingValue("sleep", {"sleep +7"}), 7);
    EXPECT_EQ(settingValue("sleep", {"sleep -1"}), -1);
    EXPECT_EQ(settingValue("sleep", {"sleep 99999999999999999999"}), std::nullopt);
    EXPECT_EQ(settingValue("sleep", {"sleep"}), std::nullopt);
    // The name is matched with its case, which keeps "Sleep On Power Button" apart from "sleep".
    EXPECT_EQ(settingValue("sleep", {"Sleep 1"}), std::nullopt);
}

TEST(MacCheckRules, FileVaultPermissionsAndAccounts) {
    EXPECT_EQ(fileVault("true\n"), (CheckResult{State::needsYou, "FileVault is on."}));
    EXPECT_EQ(fileVault(" false "), (CheckResult{State::ok, std::nullopt}));
    // Surrounding blanks are forgiven but case isn't: a word other than the exact "true" or
    // "false" is no answer, so it must not be read as off.
    EXPECT_EQ(fileVault("True\n"), (CheckResult{State::unknown, std::nullopt}));
    EXPECT_EQ(fileVault(std::nullopt), (CheckResult{State::unknown, std::nullopt}));

    // Of these numbers only -1743 asks the user to act; the others leave the state unknown. A
    // number without a sentence of its own is quoted in the text, as with -1728.
    const std::pair<int, CheckResult> statuses[] = {
        {-1743, {State::needsYou, "Wickly isn't allowed to control Messages."}},
        {-1744, {State::unknown, "Wickly asks to control Messages when it sends its first text."}},
        {-600, {State::unknown, "Messages isn't open."}},
        {-1728, {State::unknown, "macOS didn't say whether Wickly may control Messages (-1728)."}},
    };
    for (const auto& [status, expected] : statuses)
        EXPECT_EQ(messagesFromStatus(status), expected) << status;

    const CheckResult silent{State::unknown, "Messages didn't say which accounts are on."};
    EXPECT_EQ(messagesFromCount(2), (CheckResult{State::ok, std::nullopt}));
    EXPECT_EQ(messagesFromCount(0), (CheckResult{State::needsYou, "Messages isn't signed in to iMessage."}));
    // A negative count means the same as no count, while zero is a real answer and calls for
    // action.
    EXPECT_EQ(messagesFromCount(-1), silent);
    EXPECT_EQ(messagesFromCount(std::nullopt), silent);
    EXPECT_EQ(forwardingFromCount(1), (CheckResult{State::ok, std::nullopt}));
    EXPECT_EQ(forwardingFromCount(0),
              (CheckResult{State::needsYou, "Messages has no account for regular texts."}));
    EXPECT_EQ(forwardingFromCount(std::nullopt), silent);
}

// A probe that answers as told and records the programs it was asked to run.
class FakeProbe final : public MacProbe {
public:
    int status = 0;
    std::optional<int> iMessage = 1, sms = 1;
    // Left empty, these stand for a command that gave no output to read.
    std::optional<CommandOutput> pmset, fdesetup;
    QStringList ran;
    // Counts the account questions, so a test can prove that none was asked.
    int counts = 0;

    QCoro::Task<int> automationStatus() override { co_return status; }
    QCoro::Task<std::optional<int>> enabledAccountCount(QString service) override {
        ++counts;
        // Any service other than "SMS" gets the iMessage count, so a misspelt name would go
        // unnoticed here.
        co_return service == "SMS" ? sms : iMessage;
    }
    QCoro::Task<std::optional<CommandOutput>> runCommand(QString path, QStringList arguments) override {
        // Path and arguments are joined with spaces, which lets a test compare whole command lines
        // and their order.
        ran.append(path + " " + arguments.join(' '));
        co_return path.endsWith("pmset") ? pmset : fdesetup;
    }
};

TEST(LiveChecks, PutsTheProbesTogether) {
    FakeProbe probe;
    probe.sms = 0;
    probe.pmset = MacProbe::CommandOutput{0, "AC Power:\n sleep 0\n"};
    // The leading 1 differs from the 0 given for pmset, yet the word "true" still decides the
    // FileVault state.
    probe.fdesetup = MacProbe::CommandOutput{1, "true\n"};
    // The flag says whether the Messages database opened; it alone separates the two full disk
    // access results in this test.
    Checks checks = await(liveChecks(probe, false));
    EXPECT_EQ(checks.messages.state, State::ok);
    EXPECT_EQ(checks.forwarding,
              (CheckResult{State::needsYou, "Messages has no account for regular texts."}));
    EXPECT_EQ(checks.fullDiskAccess, (CheckResult{State::needsYou, "Messages' database didn't open."}));
    EXPECT_EQ(checks.awake.state, State::ok);
    EXPECT_EQ(checks.lid.state, State::ok);
    EXPECT_EQ(checks.filevault.state, State::needsYou);
    EXPECT_EQ(probe.ran, (QStringList{"/usr/bin/pmset -g custom", "/usr/bin/fdesetup isactive"}));

    probe.status = -1743;
    probe.counts = 0;
    // One pmset listing feeds both the awake and the lid check, so losing it makes both unknown.
    probe.pmset.reset();
    checks = await(liveChecks(probe, true));
    EXPECT_EQ(probe.counts, 0);  // no account is counted without permission
    EXPECT_EQ(checks.messages.state, State::needsYou);
    // With permission refused, forwarding is unknown without a reason of its own; the reason is
    // already given under messages.
    EXPECT_EQ(checks.forwarding, (CheckResult{State::unknown, std::nullopt}));
    EXPECT_EQ(checks.fullDiskAccess, (CheckResult{State::ok, std::nullopt}));
    EXPECT_EQ(checks.awake, (CheckResult{State::unknown, std::nullopt}));
    EXPECT_EQ(checks.lid, (CheckResult{State::unknown, std::nullopt}));
}

}  // namespace
