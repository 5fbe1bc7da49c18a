#include "messages/ContactMatcher.h"
#include "messages/HandleForms.h"

#include <gtest/gtest.h>

namespace {

// The form Messages keeps a handle in depends on the Mac's region; the contact hashes of copying
// do not (they are the server's contract).
TEST(HandleFormsTest, APhoneNumberIsKeptInE164WithTheMacsRegionAndAnythingElseAsWritten) {
    struct Case {
        const char* handle;
        const char* region;
        const char* kept;
    };
    const Case cases[] = {
        {"07700 900123", "GB", "+447700900123"},
        {"0412 345 678", "AU", "+61412345678"},
        {"030 1234567", "DE", "+49301234567"},
        {"(555) 000-1212", "US", "+15550001212"},
        {"1 555 000 1212", "us", "+15550001212"},
        {"+44 7700 900123", "US", "+447700900123"},  // a country code wins over the region
        {"+15550001212", "", "+15550001212"},
        {"0412 345 678", "", "0412 345 678"},  // no region: a national form stays as written
        {"24273", "US", "24273"},              // a short code
        {"Kim.Lee@Example.com", "US", "Kim.Lee@Example.com"},
        {"not a number", "GB", "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        const HandleForms forms = HandleForms::of(QString::fromUtf8(c.handle), QString::fromLatin1(c.region));
        EXPECT_EQ(forms.asClaimed, QString::fromUtf8(c.handle));
        EXPECT_EQ(forms.kept, QString::fromUtf8(c.kept));
    }
    // Never the North American reading of another region's national number.
    EXPECT_NE(HandleForms::of("0412 345 678", "AU").kept, "+10412345678");
    EXPECT_EQ(ContactMatcher::normalizedPhone("0412 345 678"), "+10412345678");  // unchanged
    EXPECT_EQ(ContactMatcher::normalizedPhone("(555) 000-1212"), "+15550001212");
}

TEST(HandleFormsTest, TheMacsRegionMayBeSetForTests) {
    EXPECT_EQ(HandleForms::macRegion(" gb"), "GB");
    EXPECT_EQ(HandleForms::macRegion().size(), 2);  // the system's, or "US" when it names none
}

}  // namespace
