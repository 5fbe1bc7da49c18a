#include "EventLoop.h"
#include "app/ChannelPageSource.h"
#include "app/PageChannel.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QJsonArray>

namespace {

// A channel at one end of a pair; the other end written to byte by byte as a peer would.
struct RawPeer {
    std::array<int, 2> ends = PageChannel::makePair().value();
    PageChannel channel{ends[0]};
    std::vector<QJsonObject> heard;
    bool closed = false;

    RawPeer() {
        QObject::connect(&channel, &PageChannel::received,
                         [this](const QJsonObject& m) { heard.push_back(m); });
        QObject::connect(&channel, &PageChannel::closed, [this] { closed = true; });
    }
    ~RawPeer() {
        if (ends[1] >= 0) ::close(ends[1]);
    }
    // In small pieces, each taken before the next: the reader runs on this thread.
    void write(const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype piece = std::min<qsizetype>(bytes.size() - at, 16 * 1024);
            const ssize_t wrote = ::write(ends[1], bytes.constData() + at, piece);
            ASSERT_GT(wrote, 0);
            at += wrote;
            settle();
        }
    }
};

TEST(PageChannel, TakesWholeObjectLinesAndSkipsTheRest) {
    RawPeer peer;
    peer.write(R"({"a":)");
    peer.write("1}\n{\"b\":2}\n");      // a line in two pieces, then a whole one
    peer.write("[1,2]\nnot json\n\n");  // not objects
    // A line past the limit is dropped whole, even when it ends in an object's brace.
    peer.write("{\"long\":\"" + QByteArray(PageChannel::longestLine + 10, 'x') + "\"}\n{\"c\":3}\n");
    // Nor does its tail count as a line of its own.
    peer.write(QByteArray(PageChannel::longestLine + 20 * 1024, ' ') + "{\"tail\":4}\n");
    ASSERT_TRUE(runUntil([&] { return peer.heard.size() >= 3; }));
    settle();
    const std::vector<QJsonObject> expected{{{"a", 1}}, {{"b", 2}}, {{"c", 3}}};
    EXPECT_EQ(peer.heard, expected);

    ::close(std::exchange(peer.ends[1], -1));
    EXPECT_TRUE(runUntil([&] { return peer.closed; }));
}

// Both sides of a page process: what the program describes, the page process's source reads;
// what the pages do comes back as messages.
TEST(ChannelPageSource, ReadsWhatTheProgramSaysAndTellsWhatThePagesDid) {
    const auto ends = PageChannel::makePair().value();
    PageChannel program(ends[0]);
    PageChannel pages(ends[1]);
    ChannelPageSource source(pages);
    std::vector<QJsonObject> toProgram;
    QObject::connect(&program, &PageChannel::received, [&](const QJsonObject& m) { toProgram.push_back(m); });
    QObject::connect(&pages, &PageChannel::received, &source, &ChannelPageSource::apply);
    int changes = 0;
    QObject::connect(&source, &PageSource::changed, [&] { ++changes; });

    const WindowLoad load{QUuid::createUuid(),
                          QUrl("https://app.quillo.com/mac/open?code=a%2Fb&next=%2Fmac")};
    const LookChoice look{LookChoice::Mode::dark, LookChoice::DarkLook::dusk};
    QJsonObject first = ChannelPageSource::describe(load, look, 0x0F172A);
    first.insert("base", "https://app.quillo.com");
    program.send(first);
    ASSERT_TRUE(runUntil([&] { return changes == 1; }));
    EXPECT_EQ(source.base(), QUrl("https://app.quillo.com"));
    EXPECT_EQ(source.load(), load);
    EXPECT_EQ(source.look(), look);
    EXPECT_EQ(source.background(), 0x0F172A);

    // Signed out: no load; the look stays what was said last when it cannot be read.
    QJsonObject second = ChannelPageSource::describe(std::nullopt, look, 0xFFFFFF);
    second.insert("look", "dark");
    program.send(second);
    ASSERT_TRUE(runUntil([&] { return changes == 2; }));
    EXPECT_EQ(source.load(), std::nullopt);
    EXPECT_EQ(source.look(), look);
    EXPECT_EQ(source.background(), 0xFFFFFF);

    const QUrl frame("https://app.quillo.com/mac/today");
    source.received(frame, QStringLiteral("open-browser"));
    source.received(frame, QVariantMap{{"message", 7}});
    source.openInBrowser(QUrl("https://example.com/a b"));
    source.loaded(QUrl("https://app.quillo.com/mac/signed-out"));
    ASSERT_TRUE(runUntil([&] { return toProgram.size() == 4; }));
    EXPECT_EQ(toProgram[0].value("post").toVariant().typeId(), QMetaType::QString);
    EXPECT_EQ(toProgram[0].value("post").toString(), "open-browser");
    EXPECT_EQ(toProgram[0].value("url").toString(), frame.toString());
    EXPECT_TRUE(toProgram[1].value("post").isObject());
    EXPECT_EQ(toProgram[2].value("open").toString(), "https://example.com/a%20b");
    EXPECT_EQ(toProgram[3].value("loaded").toString(), "https://app.quillo.com/mac/signed-out");
}

}  // namespace
