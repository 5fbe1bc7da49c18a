#include "AppFixture.h"
#include "ui/OpenedUrlEvents.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFileOpenEvent>

namespace {

// A Mac delivers opened URLs to the application object; so do these tests.
class OpenedUrlEventsTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        QCoreApplication::instance()->installEventFilter(&events);
        QObject::connect(&events, &OpenedUrlEvents::opened,
                         [this](const QUrl& url) { opened.push_back(url); });
    }

    // Posts the event and reports whether it reached the application object past the filter.
    bool post(QFileOpenEvent* event) {
        reachedApplication = false;
        QCoreApplication::postEvent(QCoreApplication::instance(), event);
        settle();
        return reachedApplication;
    }

    // Sees what the filter lets through to the application object.
    class Witness : public QObject {
    public:
        explicit Witness(bool* reached) : reached_(reached) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::FileOpen) *reached_ = true;
            return false;
        }

    private:
        bool* reached_;
    };

    bool reachedApplication = false;
    Witness witness{&reachedApplication};
    OpenedUrlEvents events;
    std::vector<QUrl> opened;
};

TEST_F(OpenedUrlEventsTest, AUrlEventIsTakenAndAFileOpenedIsLeftAlone) {
    // Filters installed later see events first: the witness stands behind OpenedUrlEvents.
    QCoreApplication::instance()->removeEventFilter(&events);
    QCoreApplication::instance()->installEventFilter(&witness);
    QCoreApplication::instance()->installEventFilter(&events);

    EXPECT_FALSE(post(new QFileOpenEvent(QUrl("quillomac://connected?code=ONE%20TIME"))));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("quillomac://connected?code=ONE%20TIME")}));

    EXPECT_TRUE(post(new QFileOpenEvent(QStringLiteral("/Users/lisa/Documents/loan.pdf"))));
    EXPECT_TRUE(post(new QFileOpenEvent(QUrl("file:///Users/lisa/Documents/loan.pdf"))));
    EXPECT_TRUE(post(new QFileOpenEvent(QUrl("no scheme at all"))));
    EXPECT_EQ(opened.size(), 1u);
    QCoreApplication::instance()->removeEventFilter(&witness);
}

// Routed as main.cpp routes it, a callback URL event finishes pairing like a second wickly's
// hand-over does.
TEST_F(OpenedUrlEventsTest, ThePairingCallbackArrivingAsAnEventSignsIn) {
    make(std::nullopt)->start(false);
    QObject::connect(&events, &OpenedUrlEvents::opened,
                     [this](const QUrl& url) { state->handleCallback(url); });
    state->signIn();
    peer.answer(connectPath, FakeQuilloPeer::data({{"token", "event-token"}, {"deviceId", "D1"}}));

    post(new QFileOpenEvent(QUrl("quillomac://connected?code=ONE")));
    ASSERT_TRUE(runUntil([&] { return state->signedIn(); }));
    EXPECT_EQ(tokens->token, "event-token");
    EXPECT_EQ(peer.requestsTo(connectPath).at(0).json().value("oneTime").toString(), "ONE");
}

}  // namespace
