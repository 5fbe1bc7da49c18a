#include "ChatDbBuilder.h"
#include "messages/ChatDatabase.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <random>

using Message = ChatDbBuilder::Message;

namespace {

constexpr qint64 nanosecondsPerSecond = 1'000'000'000;
constexpr qint64 firstSecond = 760'000'000;  // in 2025, in seconds since 2001
constexpr int distinctSeconds = 40;          // few, so that many rows share a second
constexpr int seeds = 300;

// Each person's handle as Messages keeps it, and as a text may be addressed (and a row may keep it).
const QStringList people = {"+15550000001", "+15550000002",    "+15550000003",   "+15550000004",
                            "+15550000005", "ana@example.com", "ben@example.com"};
const QStringList addressed = {"(555) 000-0001", "555.000.0002",    "1 555 000 0003", "+1 555 000 0004",
                               "+15550000005",   "ana@example.com", "ben@example.com"};
const QStringList texts = {"Hi", " Hi\n", "hi", "Call me", "It\u2019s ok", "It's ok", "\uFFFC", ""};
const QStringList pictureNames = {"a.jpg", "b.jpg", "c.jpg"};
const QStringList callerIds = {"+15550001234", "+15550004321", "e:me@example.com", ""};
const QStringList accounts = {"p:+15550007777", "p:+15550008888", "e:me@icloud.com", ""};

// A Messages database written at random from one seed: handles with an iMessage and an SMS row,
// one-to-one and group chats, messages in no chat or in two, without a handle row, dated in
// seconds or nanoseconds within a few seconds of each other and out of row order, some without a
// date or at the edges of the two units, with pictures, reactions and errors.
class RandomChatDb {
public:
    RandomChatDb(const QString& path, quint64 seed) : random_(seed) {
        auto opened = ChatDbBuilder::open(path);
        if (!opened) return;
        ChatDbBuilder& db = *opened;
        db.execute(QStringLiteral("PRAGMA synchronous=OFF"));
        db.begin();
        std::vector<qint64> handles;
        for (int p = 0; p < people.size(); ++p) {
            handles.push_back(db.addHandle(someForm(p)));
            if (chance(0.3)) handles.push_back(db.addHandle(someForm(p), QStringLiteral("SMS")));
        }
        std::vector<qint64> chats;
        for (int p = 0; p < people.size(); ++p) {
            const QString identifier = someForm(p);
            chats.push_back(db.addChat(QStringLiteral("iMessage;-;") + identifier, identifier,
                                       {handles[pick(handles.size())]}));
        }
        for (int g = 0; g < 3; ++g) {
            std::vector<qint64> members;
            for (int m = 0; m < 2 + g; ++m)
                members.push_back(handles[pick(handles.size())]);
            chats.push_back(db.addChat(QStringLiteral("iMessage;+;chat%1").arg(g),
                                       QStringLiteral("chat%1").arg(g), members));
        }
        const int count = 60 + static_cast<int>(pick(200));
        for (int n = 0; n < count; ++n) {
            Message message;
            message.guid = QStringLiteral("M%1").arg(n);
            message.date = randomDate();
            message.fromMe = chance(0.6);
            message.sent = chance(0.8);
            message.error = chance(0.1) ? 22 : 0;
            message.handleId = chance(0.1) ? 0 : chance(0.05) ? 999 : handles[pick(handles.size())];
            message.service = chance(0.1) ? std::nullopt : std::optional(QStringLiteral("SMS"));
            if (chance(0.6)) message.service = QStringLiteral("iMessage");
            message.associatedMessageType = chance(0.1) ? 2000 : 0;
            const QString words = texts[pick(texts.size())];
            if (chance(0.3)) {
                message.attributedBody = ChatDbBuilder::attributedBody(words);
            } else if (chance(0.9)) {
                message.text = words;
            }
            message.destinationCallerId = orNone(callerIds[pick(callerIds.size())]);
            message.account = orNone(accounts[pick(accounts.size())]);
            std::vector<qint64> in;
            if (!chance(0.05)) in.push_back(chats[pick(chats.size())]);
            if (chance(0.1)) in.push_back(chats[pick(chats.size())]);
            const qint64 row = db.addMessage(message, in);
            guids_.append(message.guid);
            if (chance(0.25)) db.addAttachment(row, pictureNames[pick(pictureNames.size())]);
            if (chance(0.03))
                db.execute(QStringLiteral("UPDATE message SET date = NULL WHERE ROWID = %1").arg(row));
        }
        db.commit();
        rows_ = count;
        written_ = true;
    }

    bool written() const { return written_; }
    qint64 rows() const { return rows_; }

    // What one search asks: whom, what, since when and above which row, with some rows taken.
    struct Search {
        QString handle;
        QString words;
        QString pictureName;
        SentRowFilter filter;
    };

    Search randomSearch() {
        Search search;
        search.handle = chance(0.8) ? someForm(pick(people.size())) : QStringLiteral("chat%1").arg(pick(3));
        search.words = texts[pick(texts.size())];
        search.pictureName = pictureNames[pick(pictureNames.size())];
        // Mostly a send moments ago, near the newest row; sometimes long ago or with no floor.
        const double back = std::uniform_real_distribution<double>(0, 1)(random_);
        search.filter.afterRowId = chance(0.1) ? 0 : rows_ - static_cast<qint64>(back * back * rows_);
        for (int taken = 0; taken < static_cast<int>(pick(4)); ++taken)
            search.filter.takenGuids.insert(guids_[pick(guids_.size())]);
        return search;
    }

private:
    std::size_t pick(qsizetype below) {
        return static_cast<std::size_t>(random_() % static_cast<quint64>(below));
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    QString someForm(std::size_t person) { return chance(0.7) ? people[person] : addressed[person]; }

    static std::optional<QString> orNone(const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional(text);
    }

    qint64 randomDate() {
        if (chance(0.02)) {
            const qint64 edges[] = {0, -5, 1'000'000'000'000, 1'000'000'000'001, 999'999'999'999'999};
            return edges[pick(std::size(edges))];
        }
        const qint64 second = firstSecond + static_cast<qint64>(pick(distinctSeconds));
        if (chance(0.3)) return second;
        return second * nanosecondsPerSecond +
               (chance(0.3) ? 0 : static_cast<qint64>(pick(nanosecondsPerSecond)));
    }

    std::mt19937_64 random_;
    QStringList guids_;
    qint64 rows_ = 0;
    bool written_ = false;
};

// The bounded reads answer exactly what the reference statements answer, on every database.
TEST(BoundedReadsTest, AnswerWhatTheReferenceStatementsAnswer) {
    QTemporaryDir folder;
    // Each database starts as a copy of an empty one: writing the schema afresh costs more than the rest.
    const QString empty = folder.filePath(QStringLiteral("empty.db"));
    ASSERT_TRUE(ChatDbBuilder::open(empty));
    int found = 0, searches = 0;
    for (quint64 seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const QString path = folder.filePath(QStringLiteral("chat-%1.db").arg(seed));
        ASSERT_TRUE(QFile::copy(empty, path));
        RandomChatDb world(path, seed);
        ASSERT_TRUE(world.written());
        auto bounded = ChatDatabase::open(path);
        auto reference = ChatDatabase::open(path, ChatDatabase::Statements::reference);
        ASSERT_TRUE(bounded && reference);

        const auto number = (*bounded)->ownNumber();
        ASSERT_TRUE(number);
        EXPECT_EQ(*number, (*reference)->ownNumber().value());

        for (int s = 0; s < 20; ++s) {
            const RandomChatDb::Search search = world.randomSearch();
            SCOPED_TRACE(testing::Message()
                         << "handle " << search.handle.toStdString() << ", words \""
                         << search.words.toStdString() << "\", above row " << search.filter.afterRowId);
            const HandleForms handle = HandleForms::of(search.handle, QStringLiteral("US"));
            const auto text = (*bounded)->findSentText(search.words, handle, search.filter);
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, (*reference)->findSentText(search.words, handle, search.filter).value());
            const auto picture = (*bounded)->findSentPicture(search.pictureName, handle, search.filter);
            ASSERT_TRUE(picture);
            EXPECT_EQ(*picture,
                      (*reference)->findSentPicture(search.pictureName, handle, search.filter).value());
            const auto service = (*bounded)->lastService(handle);
            ASSERT_TRUE(service);
            EXPECT_EQ(*service, (*reference)->lastService(handle).value());
            found += (text->has_value() ? 1 : 0) + (picture->has_value() ? 1 : 0);
            searches += 2;
        }
        QFile::remove(path);
    }
    // The databases are only worth comparing on if the searches often find something.
    EXPECT_GT(found, searches / 5);
}

}  // namespace
