/*
 * Pins down how a phone number or email address becomes a key, how a salted key becomes a hash,
 * and how a message is matched against a set of such hashes. The steps build on one another: the
 * matcher is given hashes that the hash cases produce from keys that the key cases produce. A
 * change to the form of a key therefore also breaks the matching.
 */
#include "messages/ContactMatcher.h"

#include <gtest/gtest.h>

namespace {

TEST(ContactMatcher, PhoneKeys) {
    // Ten digits gain +1, and eleven digits gain only the plus, provided they start with 1:
    // 12345678901 passes and 22345678901 doesn't. After a leading plus, 8 to 15 digits are
    // accepted, so 7 and 16 mark the refused edges.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"(555) 123-4567", "+15551234567"},
        {"1 555 123 4567", "+15551234567"},
        {"+44 20 7946 0958", "+442079460958"},
        {"tel:+15551234567", "+15551234567"},
        {"TEL:+15551234567", "+15551234567"},
        {" Tel:+1 (555) 010-0000 ", "+15550100000"},
        {"555-1234", std::nullopt},
        {"+1234567", std::nullopt},
        {"+1234567890123456", std::nullopt},
        {"+123456789012345", "+123456789012345"},
        {"+12345678", "+12345678"},
        {"+0123456789", "+10123456789"},
        {"12345678901", "+12345678901"},
        {"22345678901", std::nullopt},
        {"555 CALL NOW", std::nullopt},
        {"555.123.4567", "+15551234567"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"++15551234567", std::nullopt},
        {"15551234567+", std::nullopt},
    };
    for (const auto& [input, key] : cases)
        EXPECT_EQ(ContactMatcher::handleKey(input), key) << input.toStdString();
}

TEST(ContactMatcher, EmailKeysAreTrimmedAndLowerCasedOnly) {
    EXPECT_EQ(ContactMatcher::handleKey("  Cara.Lee@Example.COM \n"), "cara.lee@example.com");
    // An @ makes the handle an email address, so the tel: prefix and the phone punctuation must
    // survive here although a phone number would lose them.
    EXPECT_EQ(ContactMatcher::handleKey("tel:5551234567@carrier.example"), "tel:5551234567@carrier.example");
    EXPECT_EQ(ContactMatcher::handleKey("+1 (555) 123-4567@x"), "+1 (555) 123-4567@x");
}

// Computed with sha256sum, not with the code under test.
TEST(ContactMatcher, HashesAreTheFirstSixteenHexDigitsOfSaltColonKey) {
    EXPECT_EQ(ContactMatcher::handleHash("pepper", "+15551234567"), "928f0dc719dde304");
    EXPECT_EQ(ContactMatcher::handleHash("pepper", "cara@example.com"), "915a465773bcf699");
    EXPECT_EQ(ContactMatcher::handleHash("salt", "+442079460958"), "ba76e8c29062ccab");
    EXPECT_EQ(ContactMatcher::handleHash("pepper2", "+15551234567"), "54e50a8626097255");
    EXPECT_EQ(ContactMatcher::handleHash("", "+15551234567"), "a38b0e6201ec67a9");
    EXPECT_EQ(ContactMatcher::handleHash("sel", QString::fromUtf8("josé@example.com")), "7316904f3f51c183");
    EXPECT_NE(ContactMatcher::handleHash("pepper", "+15551234567"),
              "4ee13c1304bd26cc");  // the hash without the colon
}

TEST(ContactMatcher, AMessageMatchesByAnyHandleOrElseItsSender) {
    // The third hash repeats the first, so the set holds two.
    const ContactMatcher matcher("pepper", {"928f0dc719dde304", "915a465773bcf699", "928f0dc719dde304"});
    EXPECT_EQ(matcher.hashes().size(), 2);
    ChatMessage message;
    message.handles = {"+19995550000", "(555) 123-4567"};
    EXPECT_TRUE(matcher.matches(message));
    message.handles = {"CARA@example.com"};
    EXPECT_TRUE(matcher.matches(message));
    // The first handle has a key whose hash isn't in the set; the second is too short to have a
    // key.
    message.handles = {"+19995550000", "short"};
    EXPECT_FALSE(matcher.matches(message));
    // The sender counts even while the message still lists handles that don't match.
    message.from = "tel:5551234567";
    EXPECT_TRUE(matcher.matches(message));
    message.handles = {};
    EXPECT_TRUE(matcher.matches(message));
    EXPECT_FALSE(ContactMatcher("pepper", {}).matches(message));
}

}  // namespace
