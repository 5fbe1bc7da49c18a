#include "EventLoop.h"
#include "app/StayAwakeGate.h"
#include "async/Wakeup.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// A script runner whose scripts run until the test answers them, as an administrator prompt does.
struct PromptingRunner final : ScriptRunner {
    std::vector<QString> scripts;
    std::shared_ptr<Wakeup> answer = std::make_shared<Wakeup>();

    QCoro::Task<Result<QString, MessagesError>> run(QString source) override {
        scripts.push_back(source);
        const auto waiting = answer;
        co_await waiting->wait();
        co_return QString();
    }
};

QCoro::Task<void> ask(std::shared_ptr<StayAwakeGate> gate, std::vector<int>* answers) {
    const auto fixed = co_await gate->run();
    answers->push_back(fixed ? 1 : fixed.error().number);
}

TEST(StayAwakeGate, OneFixAtATimeAndNoneWithinAMinuteOfTheLast) {
    const auto runner = std::make_shared<PromptingRunner>();
    steady_clock::time_point now{hours(1)};
    const auto gate = std::make_shared<StayAwakeGate>(runner, [&now] { return now; });
    std::vector<int> answers;

    // Three posts while the first prompt is on screen: one script.
    for (int post = 0; post < 3; ++post)
        ask(gate, &answers);
    settle();
    EXPECT_EQ(runner->scripts.size(), 1u);
    EXPECT_EQ(answers, (std::vector<int>{StayAwakeGate::droppedNumber, StayAwakeGate::droppedNumber}));

    now += seconds(90);  // the administrator takes a while to answer
    runner->answer->wake(true);
    ASSERT_TRUE(runUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers.back(), 1);

    // The quiet minute counts from the answer.
    const std::pair<seconds, std::size_t> cases[] = {{seconds(59), 1}, {seconds(60), 2}};
    for (const auto& [after, scripts] : cases) {
        runner->answer = std::make_shared<Wakeup>();
        runner->answer->wake(true);
        const steady_clock::time_point answeredAt = now;
        now = answeredAt + after;
        await(gate->run());
        EXPECT_EQ(runner->scripts.size(), scripts) << after.count() << " s after the last";
        now = answeredAt;
    }
}

}  // namespace
