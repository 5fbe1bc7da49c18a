#include "AppFixture.h"

namespace {

class HeadlessShellTest : public AppStateTest {
protected:
    // The shell goes into the platform before the state is made, but can watch the state only once
    // it exists, so watch() comes last and before start().
    std::shared_ptr<AppState> makeWithShell(std::optional<QString> token) {
        tokens->token = std::move(token);
        auto with = platform();
        with.desktop = shell;
        with.window = shell;
        state = await(AppState::make(peer.base(), with));
        shell->watch(*state);
        return state;
    }

    QStringList lines;
    std::shared_ptr<HeadlessShell> shell =
        std::make_shared<HeadlessShell>([this](const QString& line) { lines.append(line); },
                                        [] { return *receivedTime(u"2026-01-06T09:00:00Z"); });
};

TEST_F(HeadlessShellTest, PrintsWhatThePanelWouldShowAndWhatWouldOpen) {
    // Signed out: with no button to press, pairing starts by itself.
    makeWithShell(std::nullopt)->start(true);
    ASSERT_TRUE(runUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(lines[0], "status: This Mac isn't connected to Quillo. Sign in again from Wickly.");
    EXPECT_TRUE(
        lines[1].startsWith("open " + peer.base().toString() + "/settings/integrations/mac/connect?code="))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("&name=Front%20desk"));

    lines.clear();
    peer.answer(connectPath, FakeQuilloPeer::data({{"token", "T"}, {"deviceId", "D"}}));
    QJsonObject menu = plainCheckInAnswer()["menu"].toObject();
    menu["today"] = "2 sent\n1 failed";
    menu["next"] =
        QJsonObject{{"at", "2026-01-06T17:30:00Z"}, {"name", "Ana"}, {"from", "Loan"}, {"words", "Hi"}};
    peer.answer(checkInPath, FakeQuilloPeer::data(with(answerWithWindowCode("SECRET"), {{"menu", menu}})));
    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));
    ASSERT_TRUE(runUntil([&] { return lines.size() >= 5; }));
    // The time is in the machine's own zone: only the sentence's start is fixed here.
    EXPECT_EQ(lines.mid(0, 4),
              (QStringList{"status:", "status: Ready to send", lines[2], "today: 2 sent 1 failed"}));
    EXPECT_TRUE(lines[2].startsWith("next: The next text goes out ")) << lines[2].toStdString();
    // The window code opens a session for whoever uses it first: the line never shows it.
    EXPECT_EQ(lines[4], "window " + peer.base().toString() + "/mac/open?code=…&next=/mac/setup");
    EXPECT_FALSE(lines.join('\n').contains("SECRET"));

    // Nothing changed, nothing printed; and a signed-in window starts no pairing.
    const qsizetype printed = lines.size();
    state->handle(AgentEvent::answered(*state->answer()));
    state->showOrFocusWindow();
    settle();
    EXPECT_EQ(lines.size(), printed);
}

}  // namespace
