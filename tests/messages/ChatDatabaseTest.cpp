/*
 * Builds small Messages databases on disk with ChatDbBuilder and checks what ChatDatabase reads
 * back from them: new messages, sent rows, the last service, the own number, deliveries and
 * failures. The main fixture lays down handles and chats first, each test adds its rows through
 * the builder, and a reader opened on the same file then answers. Expected answers lean on row ids
 * and dates together, so the order in which a test adds its rows is part of the case. The last
 * tests add a separate sqlite3 process holding a write transaction, and look at what a reader sees
 * or reports meanwhile.
 */
#include "ChatDbBuilder.h"
#include "ScopedHome.h"
#include "messages/ChatDatabase.h"
#include "messages/MessageDates.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace std::chrono;
using Message = ChatDbBuilder::Message;

namespace {

// Whole seconds since 1970. Tests place rows by small offsets from it, so that which row is newer
// can be read off the offset.
constexpr qint64 t0 = 1'741'100'767;  // 2025-03-04T15:06:07Z

Instant at(qint64 unixSeconds) {
    return Instant(seconds(unixSeconds));
}

// A handle as a Mac in the United States reads it.
HandleForms us(const QString& handle) {
    // The region settles how a number without a country code is read: here "(555) 000-0001" comes
    // to stand for +15550000001.
    return HandleForms::of(handle, QStringLiteral("US"));
}

// Turns Unix seconds into the form the date column usually holds, nanoseconds counted from 2001.
// The epochs lie 978,307,200 seconds apart, so t0 becomes 762,793,567 seconds, then times a
// thousand million.
qint64 stored(qint64 unixSeconds) {
    return ChatDbBuilder::nanosecondsSince2001(unixSeconds);
}

// Keeps the reader's order, so a comparison with a list of ids checks the order of the rows as
// well as which rows came back.
std::vector<qint64> rowIds(const std::vector<ChatMessage>& messages) {
    std::vector<qint64> ids;
    for (const ChatMessage& message : messages)
        ids.push_back(message.rowId);
    return ids;
}

// A Messages database on disk with three people, three chats and messages of every kind.
class ChatDatabaseTest : public testing::Test {
protected:
    // Handles come before chats because a chat is given the ids of its members. The order within
    // each kind matters too: group is added before benChat and so has the lower id, and the SQL
    // written out in the write-lock test names handle 1 and chat 1, the first of each in a fresh
    // database. A failed open ends the test here, before db is used.
    void SetUp() override {
        auto opened = ChatDbBuilder::open(path);
        ASSERT_TRUE(opened) << opened.error().toStdString();
        db.emplace(std::move(*opened));
        ana = db->addHandle("+15550000001");
        ben = db->addHandle("+15550000002");
        cara = db->addHandle("cara@example.com");
        anaChat = db->addChat("iMessage;-;+15550000001", "+15550000001", {ana});
        group = db->addChat("iMessage;+;chat42", "chat42", {ana, ben, cara});
        benChat = db->addChat("SMS;-;+15550000002", "+15550000002", {ben});
    }

    // Opens a new reader at each call. Tests that must show one reader living through a change to
    // the database keep the returned pointer instead of calling again.
    std::shared_ptr<ChatDatabase> reader() {
        auto opened = ChatDatabase::open(path);
        EXPECT_TRUE(opened);
        return opened ? *opened : nullptr;
    }

    // Returns the new row's id. An empty list of chats leaves the message in no chat at all.
    qint64 add(Message message, std::vector<qint64> chats) { return db->addMessage(message, chats); }
    // A picture sent to Ana at t0, as Messages stores one: U+FFFC for words, the file attached.
    void addPictureToAna(const QString& guid, const QString& fileName) {
        const qint64 picture = add({.guid = guid,
                                    .text = "\uFFFC",
                                    .date = stored(t0),
                                    .fromMe = true,
                                    .sent = true,
                                    .handleId = ana,
                                    .hasAttachments = true},
                                   {anaChat});
        db->addAttachment(picture, fileName);
    }

    // Must stay above path, whose initialiser uses it. Members are destroyed in reverse order, so
    // the builder is gone before the folder and the database in it are removed.
    QTemporaryDir folder;
    QString path = folder.filePath("Library/Messages/chat.db");
    // Empty until SetUp has opened the file, and used without a check by the helpers after that.
    std::optional<ChatDbBuilder> db;
    qint64 ana = 0, ben = 0, cara = 0, anaChat = 0, group = 0, benChat = 0;
};

// Mixes rows that must be listed with rows that must be left out: a failed send, an own message
// not yet sent, a reaction, a group event and a message in no chat. The ids of the listed ones are
// kept as they are added, which gives the expected list in row order.
TEST_F(ChatDatabaseTest, NewMessagesSkipWhatIsNotAnOrdinaryGoodMessage) {
    const qint64 received = add({.guid = "R1", .text = "Hi", .date = stored(t0), .handleId = ana}, {anaChat});
    const qint64 sent = add({.guid = "S1",
                             .text = "Hello",
                             .date = stored(t0 + 1),
                             .fromMe = true,
                             .sent = true,
                             .handleId = ana},
                            {anaChat});
    add({.guid = "E1",
         .text = "x",
         .date = stored(t0 + 2),
         .fromMe = true,
         .sent = false,
         .error = 22,
         .handleId = ana},
        {anaChat});
    // Has no error, yet is skipped because it is an own message not marked as sent. The received
    // R1 needs no such mark.
    add({.guid = "P1", .text = "x", .date = stored(t0 + 3), .fromMe = true, .sent = false, .handleId = ana},
        {anaChat});
    add({.guid = "T1",
         .text = "Loved",
         .date = stored(t0 + 4),
         .handleId = ana,
         .associatedMessageType = 2000},
        {anaChat});
    add({.guid = "G1", .date = stored(t0 + 5), .handleId = ana, .itemType = 1}, {group});
    // Leaves the text column unset, so the words can only come from the attributed body. Letters
    // outside ASCII and an emoji show that its bytes are decoded as a whole.
    const qint64 fromBlob =
        add({.guid = "B1",
             .attributedBody = ChatDbBuilder::attributedBody(QString::fromUtf8("Grüße 👋")),
             .date = stored(t0 + 6),
             .handleId = ben},
            {group});
    // Belongs to two chats but must be listed once. benChat is named first here although group has
    // the lower id, so the order of this list does not decide which chat is reported.
    const qint64 inTwoChats =
        add({.guid = "M2", .text = "Both", .date = stored(t0 + 7), .service = "SMS", .handleId = ben},
            {benChat, group});
    // No handle row has the id 999. The message is still listed: its sender is unknown, while its
    // handles come from the members of the chat.
    const qint64 noHandleRow =
        add({.guid = "N1", .text = "Who?", .date = stored(t0 + 8), .handleId = 999}, {anaChat});
    // Dated in plain seconds since 2001: t0 + 9 - 978,307,200 is 762,793,576. The reader must tell
    // this from nanoseconds by its size and still arrive at t0 + 9, as checked below.
    const qint64 oldSeconds = add(
        {.guid = "O1", .text = "Seconds", .date = t0 + 9 - 978'307'200, .service = "RCS", .handleId = cara},
        {group});
    add({.guid = "X1", .text = "In no chat", .date = stored(t0 + 10), .handleId = ana}, {});

    // The this-> is needed: the local variable is already in scope in its own initialiser and
    // hides the method.
    auto reader = this->reader();
    const auto all = reader->messagesAfter(0, std::nullopt, 500);
    ASSERT_TRUE(all);
    EXPECT_EQ(rowIds(*all), (std::vector{received, sent, fromBlob, inTwoChats, noHandleRow, oldSeconds}));

    const ChatMessage& first = all->at(0);
    EXPECT_EQ(first.guid, "R1");
    EXPECT_EQ(first.chatGuid, "iMessage;-;+15550000001");
    EXPECT_EQ(first.handles, QStringList{"+15550000001"});
    EXPECT_EQ(first.from, "+15550000001");
    EXPECT_EQ(first.date, at(t0));
    EXPECT_EQ(first.service, SendService::imessage);
    EXPECT_EQ(all->at(1).from, std::nullopt);
    EXPECT_TRUE(all->at(1).fromMe);
    EXPECT_EQ(all->at(2).words, QString::fromUtf8("Grüße 👋"));
    EXPECT_EQ(all->at(2).handles, (QStringList{"+15550000001", "+15550000002", "cara@example.com"}));
    EXPECT_EQ(all->at(3).chatGuid, "iMessage;+;chat42");  // the lower chat id of the two
    EXPECT_EQ(all->at(3).service, SendService::sms);
    EXPECT_EQ(all->at(4).from, std::nullopt);
    EXPECT_EQ(all->at(4).handles, QStringList{"+15550000001"});
    EXPECT_EQ(all->at(5).date, at(t0 + 9));
    EXPECT_EQ(all->at(5).service, SendService::sms);

    // The limit counts messages returned, not rows passed over. Four skipped rows, E1, P1, T1 and
    // G1, lie between sent and fromBlob, and two messages still come back. The floor itself is
    // left out.
    EXPECT_EQ(rowIds(reader->messagesAfter(sent, std::nullopt, 2).value()),
              (std::vector{fromBlob, inTwoChats}));
    // The earliest date is inclusive: the row dated exactly t0 + 7 is returned, and fromBlob at t0
    // + 6 is not.
    EXPECT_EQ(rowIds(reader->messagesAfter(0, at(t0 + 7), 500).value()),
              (std::vector{inTwoChats, noHandleRow, oldSeconds}));
    EXPECT_EQ(rowIds(reader->messagesAfter(oldSeconds, std::nullopt, 500).value()), std::vector<qint64>{});
}

TEST_F(ChatDatabaseTest, LastServiceIsTheNewestGoodMessagesService) {
    struct Case {
        std::optional<QString> service;
        std::optional<SendService> expected;
    };
    // The stored names are matched with their case, so "imessage" and "sms" give no service. RCS
    // counts as SMS. A null or unknown name gives no answer, not an error.
    const Case cases[] = {
        {"iMessage", SendService::imessage}, {"SMS", SendService::sms}, {"RCS", SendService::sms},
        {"imessage", std::nullopt},          {"sms", std::nullopt},     {std::nullopt, std::nullopt},
        {"WhatsApp", std::nullopt},
    };
    qint64 second = t0;
    for (const Case& c : cases) {
        // The second in the number gives each case a handle of its own, so rows of earlier cases
        // cannot answer for it.
        const qint64 handle = db->addHandle(QStringLiteral("+1555%1").arg(second));
        // A good SMS row one minute older. When the newest good row has an unknown service the
        // answer must be empty, and a search that fell back to this row would give SMS instead.
        add({.guid = QStringLiteral("old%1").arg(second),
             .text = "a",
             .date = stored(second - 60),
             .service = "SMS",
             .handleId = handle},
            {anaChat});
        add({.guid = QStringLiteral("new%1").arg(second),
             .text = "b",
             .date = stored(second),
             .service = c.service,
             .handleId = handle},
            {anaChat});
        // This failed row and the reaction after it are both newer than the row under test and
        // both say iMessage. If either counted, the cases for SMS, RCS and the unknown names would
        // all give iMessage.
        add({.guid = QStringLiteral("err%1").arg(second),
             .text = "c",
             .date = stored(second + 1),
             .error = 4,
             .service = "iMessage",
             .handleId = handle},
            {anaChat});
        add({.guid = QStringLiteral("tap%1").arg(second),
             .text = "d",
             .date = stored(second + 2),
             .service = "iMessage",
             .handleId = handle,
             .associatedMessageType = 2001},
            {anaChat});
        EXPECT_EQ(reader()->lastService(us(QStringLiteral("+1555%1").arg(second))).value(), c.expected)
            << (c.service ? c.service->toStdString() : "NULL");
        ++second;
    }
    EXPECT_EQ(reader()->lastService(us("+19999999999")).value(), std::nullopt);
}

TEST_F(ChatDatabaseTest, FindSentTextForgivesQuotesAndLineEndsButNotCase) {
    // Curly quotes and a CRLF in the row are looked for below with straight quotes and a bare LF.
    // The second row is the other way round, so both sides of the comparison have to be brought to
    // one form.
    const qint64 curly = add({.guid = "C1",
                              .text = "It\u2019s \u201Capproved\u201D\r\nCall me",
                              .date = stored(t0),
                              .fromMe = true,
                              .handleId = ana},
                             {anaChat});
    const qint64 straight = add({.guid = "C2",
                                 .text = "Rate is 'locked'\nThanks",
                                 .date = stored(t0),
                                 .fromMe = true,
                                 .sent = true,
                                 .handleId = ana},
                                {anaChat});
    add({.guid = "C3", .text = "Hello", .date = stored(t0 - 30), .fromMe = true, .handleId = ana}, {anaChat});
    auto reader = this->reader();

    const auto found = reader->findSentText("It's \"approved\"\nCall me", us("+15550000001"));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->rowId, curly);
    // A row not yet marked as sent is found too, unlike in messagesAfter, and the caller can read
    // its state from the result.
    EXPECT_FALSE((*found)->sent);
    EXPECT_EQ((*found)->handles, QStringList{"+15550000001"});
    EXPECT_EQ(reader->findSentText("Rate is \u2018locked\u2019\r\nThanks", us("+15550000001")).value()->rowId,
              straight);
    EXPECT_EQ(reader->findSentText("rate is 'locked'\nthanks", us("+15550000001")).value(), std::nullopt);
    EXPECT_EQ(reader->findSentText("Hello", us("+15550000001")).value()->guid, "C3");
    EXPECT_EQ(reader->findSentText("Rate is 'locked'\nThanks", us("+15550000002")).value(), std::nullopt);
}

// U+FEFF first in a text is a character like any other, in the text column and in the blob.
TEST_F(ChatDatabaseTest, ATextThatBeginsWithAByteOrderMarkIsFoundAsSent) {
    // A decoder that takes a leading U+FEFF for a byte order mark drops it. The stored words would
    // then be one character shorter than the words searched for, and the row would not be found.
    const QString inColumn = QStringLiteral("\uFEFFRate locked");
    const QString inBlob = QStringLiteral("\uFEFFDocs signed");
    const qint64 column =
        add({.guid = "B1", .text = inColumn, .date = stored(t0), .fromMe = true, .handleId = ana}, {anaChat});
    const qint64 blob = add({.guid = "B2",
                             .attributedBody = ChatDbBuilder::attributedBody(inBlob),
                             .date = stored(t0),
                             .fromMe = true,
                             .handleId = ana},
                            {anaChat});
    auto reader = this->reader();

    const auto columnRow = reader->findSentText(inColumn, us("+15550000001"));
    ASSERT_TRUE(columnRow && *columnRow);
    EXPECT_EQ((*columnRow)->rowId, column);
    const auto blobRow = reader->findSentText(inBlob, us("+15550000001"));
    ASSERT_TRUE(blobRow && *blobRow);
    EXPECT_EQ((*blobRow)->rowId, blob);
}

TEST_F(ChatDatabaseTest, FindSentTextMatchesTheChatIdentifierWhenTheHandleRowIsMissing) {
    // Handle id 0 points to no handle row, so the only link to Ana is the identifier of the chat.
    // Of the two own rows with these words the older is taken. The third has a handle but was
    // received, and a search for sent rows passes it over.
    const qint64 oldest = add(
        {.guid = "A", .text = "Same words", .date = stored(t0), .fromMe = true, .handleId = 0}, {anaChat});
    add({.guid = "B", .text = "Same words", .date = stored(t0 + 1), .fromMe = true, .handleId = 0},
        {anaChat});
    add({.guid = "Z", .text = "Same words", .date = stored(t0 + 2), .fromMe = false, .handleId = ana},
        {anaChat});
    const auto found = reader()->findSentText("Same words", us("+15550000001"));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->rowId, oldest);
    EXPECT_EQ((*found)->from, std::nullopt);
}

// A text looked for long after its send, as when its lease ran out and it came back, may have
// dozens of newer own rows to the same person before it.
TEST_F(ChatDatabaseTest, FindSentTextReachesPastManyNewerRowsToTheSameHandle) {
    const qint64 wanted = add({.guid = "W",
                               .text = "Closing is on Friday",
                               .date = stored(t0),
                               .fromMe = true,
                               .sent = true,
                               .handleId = ana},
                              {anaChat});
    for (int i = 0; i < 45; ++i) {
        add({.guid = QStringLiteral("N%1").arg(i),
             .text = QStringLiteral("Later %1").arg(i),
             .date = stored(t0 + 60 + i),
             .fromMe = true,
             .sent = true,
             .handleId = ana},
            {anaChat});
    }
    auto reader = this->reader();
    const auto found = reader->findSentText("Closing is on Friday", us("+15550000001"));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->rowId, wanted);
    // Rows at or below the filter's floor are never taken, however far the search goes.
    SentRowFilter above;
    // The floor is exclusive: set to the wanted row's own id, it shuts out the one row that has
    // these words.
    above.afterRowId = wanted;
    EXPECT_EQ(reader->findSentText("Closing is on Friday", us("+15550000001"), above).value(), std::nullopt);
    EXPECT_EQ(reader->findSentText("Never sent", us("+15550000001")).value(), std::nullopt);
}

// Messages keeps a phone handle as "+" and digits, whatever form the text was sent to; a handle
// it kept as written is found too.
TEST_F(ChatDatabaseTest, SentRowsAreFoundByTheHandleAsWrittenOrAsMessagesKeepsIt) {
    // Kept as written, without "+" or country code. It can be found only if the search also tries
    // the handle in the form it was given, not just as +15550000003.
    const qint64 dave = db->addHandle("555-000-0003");
    const qint64 daveChat = db->addChat("SMS;-;555-000-0003", "555-000-0003", {dave});
    add({.guid = "ANA",
         .text = "Rate locked",
         .date = stored(t0),
         .fromMe = true,
         .sent = true,
         .handleId = ana},
        {anaChat});
    add({.guid = "DAVE",
         .text = "Rate locked",
         .date = stored(t0),
         .fromMe = true,
         .sent = true,
         .handleId = dave},
        {daveChat});
    addPictureToAna("PIC", "house.jpg");
    auto reader = this->reader();
    struct Case {
        QString handle;
        std::optional<QString> guid;
    };
    // Ben's number is known but nothing was sent to him, so it finds no row. The last handle has a
    // NUL after Ana's number: if the string were cut there on its way into the statement, it would
    // wrongly match her row.
    const Case cases[] = {
        {"+15550000001", "ANA"},
        {"(555) 000-0001", "ANA"},
        {"555.000.0001", "ANA"},
        {"1 555 000 0001", "ANA"},
        {"555-000-0003", "DAVE"},
        {"(555) 000-0002", std::nullopt},
        {QStringLiteral("+15550000001") + QChar(u'\0') + QStringLiteral("9"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle.toStdString());
        const auto found = reader->findSentText("Rate locked", us(c.handle));
        ASSERT_TRUE(found);
        EXPECT_EQ(*found ? std::optional((*found)->guid) : std::nullopt, c.guid);
    }
    EXPECT_EQ(reader->findSentPicture("house.jpg", us("(555) 000-0001")).value().value().guid, "PIC");
    EXPECT_EQ(reader->lastService(us("(555) 000-0001")).value(), SendService::imessage);
}

// Messages keeps a number in E.164 in `handle.id`, and, for a handle it made from what it was
// given, that form in `uncanonicalized_id` (NULL for one the client's own messages made).
TEST_F(ChatDatabaseTest, RowsAreMatchedInEitherFormMessagesKeepsAHandleIn) {
    // The claimed form is what a text is addressed to, and the region is the one it is read in.
    // "07700 900123" read in GB becomes +447700900123 and matches the id, while the same form of
    // number read in the US does not.
    struct Case {
        const char* name;
        QString id;
        std::optional<QString> uncanonicalized;
        QString claimed;
        const char* region;
        bool found;
    };
    // The third case can match only through the uncanonicalized form, since "7700-900-125" read in
    // the US does not lead to a number in +44. The short code has no international form and must
    // match as it stands.
    const Case cases[] = {
        {"a UK number in local form", "+447700900123", std::nullopt, "07700 900123", "GB", true},
        {"the same number on a US Mac", "+447700900124", std::nullopt, "07700 900124", "US", false},
        {"a form only the handle row keeps", "+447700900125", QStringLiteral("7700-900-125"), "7700-900-125",
         "US", true},
        {"an Australian mobile", "+61412345678", std::nullopt, "0412 345 678", "AU", true},
        {"an e-mail address in capitals", "kim.lee@example.com", std::nullopt, "Kim.Lee@EXAMPLE.com", "US",
         true},
        {"a short code as written", "24273", std::nullopt, "24273", "US", true},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered words tie each search to the row of its own case, so a row left by an earlier
        // case cannot make it pass.
        const QString words = QStringLiteral("Rate locked %1").arg(++row);
        const qint64 handle = db->addHandle(c.id, "iMessage", c.uncanonicalized);
        const qint64 chat = db->addChat("iMessage;-;" + c.id, c.id, {handle});
        add({.guid = c.id,
             .text = words,
             .date = stored(t0),
             .fromMe = true,
             .sent = true,
             .handleId = handle},
            {chat});
        const HandleForms forms = HandleForms::of(c.claimed, QString::fromLatin1(c.region));
        const auto found = reader()->findSentText(words, forms);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->has_value(), c.found);
        EXPECT_EQ(reader()->lastService(forms).value().has_value(), c.found);
    }
}

// Identical texts to one person pair with rows in hand-over order: each takes the oldest row
// after its floor that no other text took, so a late row of the first never becomes the second's.
TEST_F(ChatDatabaseTest, ASearchTakesTheOldestRowAfterItsFloorThatNoOtherTextTook) {
    // Its id is the floor of the searches below. The words are the same as in the later rows, so
    // only the floor keeps this row from being taken as the oldest.
    const qint64 floor = add(
        {.guid = "BEFORE", .text = "Same", .date = stored(t0), .fromMe = true, .sent = true, .handleId = ana},
        {anaChat});
    add({.guid = "SENT",
         .text = "Same",
         .date = stored(t0 + 5),
         .fromMe = true,
         .sent = true,
         .handleId = ana},
        {anaChat});
    // A failed send can be taken as well: with SENT already taken, this row is the next oldest and
    // is returned in spite of its error.
    add({.guid = "LATE-ERROR",
         .text = "Same",
         .date = stored(t0 + 9),
         .fromMe = true,
         .error = 22,
         .handleId = ana},
        {anaChat});
    // Both pictures carry the date t0, the same as the floor row, so dates could not place them
    // above it or in order. Row ids do both.
    addPictureToAna("P1", "photo.jpg");
    addPictureToAna("P2", "photo.jpg");  // a later text's picture of the same name
    // Both sets of statements must give the same answers, so a change to the rule has to be made
    // in each of them.
    for (const auto statements : {ChatDatabase::Statements::bounded, ChatDatabase::Statements::reference}) {
        auto reader = ChatDatabase::open(path, statements).value();
        EXPECT_EQ(reader->findSentText("Same", us("+15550000001"), {floor, {}}).value()->guid, "SENT");
        EXPECT_EQ(reader->findSentText("Same", us("+15550000001"), {floor, {"SENT"}}).value()->guid,
                  "LATE-ERROR");
        EXPECT_EQ(reader->findSentPicture("photo.jpg", us("+15550000001"), {floor, {}}).value()->guid, "P1");
        EXPECT_EQ(reader->findSentPicture("photo.jpg", us("+15550000001"), {floor, {"P1"}}).value()->guid,
                  "P2");
        // Taking the later picture does not affect the earlier one. Only the guids named in the
        // filter are passed over, not the rows before them.
        EXPECT_EQ(reader->findSentPicture("photo.jpg", us("+15550000001"), {floor, {"P2"}}).value()->guid,
                  "P1");
    }
}

TEST_F(ChatDatabaseTest, FindSentPictureByTransferName) {
    addPictureToAna("P", "Q-1234-house.jpg");
    auto reader = this->reader();
    const auto found = reader->findSentPicture("Q-1234-house.jpg", us("+15550000001"));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->guid, "P");
    EXPECT_TRUE((*found)->picture);
    // The text column holds only U+FFFC, the mark that stands in for the attachment, and that is
    // reported as no words.
    EXPECT_EQ((*found)->words, std::nullopt);
    EXPECT_EQ(reader->findSentPicture("other.jpg", us("+15550000001")).value(), std::nullopt);
    SentRowFilter above;
    above.afterRowId = (*found)->rowId;
    EXPECT_EQ(reader->findSentPicture("Q-1234-house.jpg", us("+15550000001"), above).value(), std::nullopt);
}

// Adds one row at a time and asks again after it, so each answer shows the effect of the newest
// row. With no messages there is no number, which is an empty answer and not an error.
TEST_F(ChatDatabaseTest, OwnNumberIsTheNumberLastSentFrom) {
    EXPECT_EQ(reader()->ownNumber().value(), std::nullopt);
    add({.guid = "1",
         .date = stored(t0),
         .fromMe = true,
         .handleId = ana,
         .destinationCallerId = "+15551110000"},
        {anaChat});
    EXPECT_EQ(reader()->ownNumber().value(), "+15551110000");
    // The caller id is an e-mail address, so the number comes from the account, without its "p:"
    // prefix.
    add({.guid = "2",
         .date = stored(t0 + 1),
         .fromMe = true,
         .handleId = ana,
         .destinationCallerId = "me@example.com",
         .account = "p:+15552220000"},
        {anaChat});
    EXPECT_EQ(reader()->ownNumber().value(), "+15552220000");
    // A received message says nothing about the number sent from, though it is newer. The next row
    // is an own one but names only an e-mail account, so the search goes on back to row 2.
    add({.guid = "3",
         .date = stored(t0 + 2),
         .fromMe = false,
         .handleId = ana,
         .destinationCallerId = "+15559999999"},
        {anaChat});
    add({.guid = "4", .date = stored(t0 + 3), .fromMe = true, .handleId = ana, .account = "e:me@example.com"},
        {anaChat});
    EXPECT_EQ(reader()->ownNumber().value(), "+15552220000");
}

TEST_F(ChatDatabaseTest, DeliveredGuidsAskOnlyWhenThereIsSomethingToAsk) {
    const qint64 first = add({.guid = "D1",
                              .text = "a",
                              .date = stored(t0),
                              .fromMe = true,
                              .sent = true,
                              .delivered = true,
                              .handleId = ana},
                             {anaChat});
    add({.guid = "D2", .text = "b", .date = stored(t0), .fromMe = true, .sent = true, .handleId = ana},
        {anaChat});
    auto reader = this->reader();
    EXPECT_EQ(reader->deliveredGuids({"D1", "D2", "unknown"}).value(), QSet<QString>{"D1"});
    // D2 was added straight after D1, so its row id is first + 1. The reader opened earlier must
    // see the change without being opened again.
    db->setSentAndDelivered(first + 1, true, true);
    EXPECT_EQ(reader->deliveredGuids({"D1", "D2"}).value(), (QSet<QString>{"D1", "D2"}));

    // The reader has to be open before the table goes, since opening a database without a message
    // table fails. From here any statement on messages gives an error, which is how the empty
    // request shows that it ran none.
    ASSERT_TRUE(db->execute("DROP TABLE message_attachment_join; DROP TABLE message"));
    EXPECT_EQ(reader->deliveredGuids({}).value(), QSet<QString>{});  // no statement runs
    const auto failed = reader->deliveredGuids({"D1"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ChatDatabaseError::query("no such table: message"));
}

TEST_F(ChatDatabaseTest, AFailedStatementIsAQueryErrorAndLeavesTheReaderUsable) {
    add({.guid = "A", .text = "a", .date = stored(t0), .handleId = ana}, {anaChat});
    auto reader = this->reader();
    // Breaks only the statements that need the members of a chat. lastService does without that
    // table, so its success on the same reader shows that the failed read left the connection
    // working.
    ASSERT_TRUE(db->execute("ALTER TABLE chat_handle_join RENAME TO chat_handle_join_old"));
    const auto failed = reader->messagesAfter(0, std::nullopt, 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ChatDatabaseError::query("no such table: chat_handle_join"));
    EXPECT_TRUE(reader->lastService(us("+15550000001")));
}

TEST(ChatDatabaseOpening, FilesThatCannotBeReadFailAsCannotOpen) {
    QTemporaryDir folder;
    // 14 is SQLite's code for a file that cannot be opened. The two files below do exist, one not
    // a database and one without a message table, and are reported with the same code, so callers
    // have one case to handle.
    EXPECT_EQ(ChatDatabase::open(folder.filePath("missing.db")).error(), ChatDatabaseError::cannotOpen(14));

    const QString garbage = folder.filePath("garbage.db");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing writes out what QFile still buffers, so the reader meets the full 4096 bytes and not
    // an empty file, which SQLite would accept as an empty database.
    file.close();
    EXPECT_EQ(ChatDatabase::open(garbage).error(), ChatDatabaseError::cannotOpen(14));

    const QString noMessages = folder.filePath("other.db");
    ASSERT_TRUE(
        ChatDbBuilder::open(noMessages)->execute("DROP TABLE message_attachment_join; DROP TABLE message"));
    EXPECT_EQ(ChatDatabase::open(noMessages).error(), ChatDatabaseError::cannotOpen(14));
}

TEST(ChatDatabaseOpening, PathsWithAwkwardCharactersAndTheHomeFolder) {
    QTemporaryDir folder;
    // In a SQLite URI "?" starts the parameters, "#" starts the fragment and "%20" is read as a
    // space. A path put into one without escaping would lead to another file.
    const QString awkward = folder.filePath("Messages ?#%20 é/chat.db");
    ASSERT_TRUE(ChatDbBuilder::open(awkward));
    EXPECT_TRUE(ChatDatabase::open(awkward));

    // Has to be in place before livePath is opened and stay alive until then, so that the path
    // leads into the temporary folder and not to the user's own messages.
    const ScopedHome home(folder.path());
    ASSERT_TRUE(ChatDbBuilder::open(folder.filePath("Library/Messages/chat.db")));
    EXPECT_TRUE(ChatDatabase::open(ChatDatabase::livePath));
}

// Messages writes the database while Wickly reads it. A second process plays Messages: the
// sqlite3 program, holding a write transaction open.
class ChatDatabaseWhileWritten : public ChatDatabaseTest {
protected:
    // Runs the statements in sqlite3 and returns once they are done. The marker is printed after
    // them, so its arrival shows they have run, and as the input is left open the program waits
    // with its transaction uncommitted. Output may come in pieces, hence the loop, which gives up
    // after ten seconds without any. An ASSERT here leaves only this helper, so tests check the
    // locked flag themselves.
    void holdWriteLock(const QString& statements) {
        writer.start("sqlite3", {path});
        ASSERT_TRUE(writer.waitForStarted());
        writer.write((statements + "\n.print locked\n").toUtf8());
        QByteArray output;
        while (!output.contains("locked\n") && writer.waitForReadyRead(10'000))
            output += writer.readAllStandardOutput();
        locked = output.contains("locked\n");
    }

    // The end of its input makes sqlite3 quit, which rolls back what it had not committed. Waiting
    // for that keeps the process from still holding the database when the folder is removed.
    void TearDown() override {
        writer.closeWriteChannel();
        writer.waitForFinished();
    }

    QProcess writer;
    bool locked = false;
};

TEST_F(ChatDatabaseWhileWritten, ReadsGoOnDuringAnotherProcesssWriteAndSeeOnlyCommittedRows) {
    add({.guid = "committed", .text = "a", .date = stored(t0), .handleId = ana}, {anaChat});
    auto reader = this->reader();
    // The second insert puts the pending row in chat 1. Without it the row would be left out as a
    // message in no chat, and its absence would not show that uncommitted rows stay unseen.
    holdWriteLock(
        "BEGIN IMMEDIATE; INSERT INTO message (guid, text, date, handle_id) VALUES ('pending', 'b', 0, 1);"
        "INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, last_insert_rowid());");
    ASSERT_TRUE(locked);
    const auto rows = reader->messagesAfter(0, std::nullopt, 10);
    // The text after << is evaluated only when the assertion fails, so the error is not touched
    // after a good read.
    ASSERT_TRUE(rows) << std::get<ChatDatabaseError::Query>(rows.error().reason).message.toStdString();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().guid, "committed");
    EXPECT_TRUE(ChatDatabase::open(path));
}

// In WAL mode a writer never blocks a reader. A lock that does (a database in rollback mode, as
// an old or recovering one may be) is waited out for the busy time-out, then fails the read.
TEST_F(ChatDatabaseWhileWritten, ALockHeldPastTheBusyTimeOutFailsTheReadNotTheReader) {
    add({.guid = "committed", .text = "a", .date = stored(t0), .handleId = ana}, {anaChat});
    // Leaving WAL mode needs the database to itself, so this comes before the reader opens. In
    // rollback mode the exclusive transaction below shuts out readers as well as writers.
    ASSERT_TRUE(db->execute("PRAGMA journal_mode=DELETE"));
    auto reader = this->reader();
    holdWriteLock("BEGIN EXCLUSIVE; UPDATE message SET text = 'c';");
    ASSERT_TRUE(locked);
    // From here on the name means the result of the read and hides the fixture's flag, which the
    // line above has already checked.
    const auto locked = reader->messagesAfter(0, std::nullopt, 10);  // waits out the 2-second busy time-out
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), ChatDatabaseError::query("database is locked"));

    writer.closeWriteChannel();
    // The lock is gone only when the process has ended. The same reader then succeeds, with the
    // one committed row.
    ASSERT_TRUE(writer.waitForFinished());
    EXPECT_EQ(reader->messagesAfter(0, std::nullopt, 10).value().size(), 1u);
}

}  // namespace
