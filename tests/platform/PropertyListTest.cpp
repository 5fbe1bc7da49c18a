/*
 * Checks reading and writing of XML property lists as QVariant values. Reading is tested with one
 * document that holds each supported kind of value, and with a list of texts that must give
 * nullopt. Writing is tested by reading the result back, which also shows which Qt types change on
 * the way.
 */
#include "platform/PropertyList.h"

#include <gtest/gtest.h>
#include <QDateTime>

namespace {

// Adds the header and the plist element, so that a case fails for its value and not for what
// surrounds it.
QByteArray document(const QByteArray& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           value + "\n</plist>\n";
}

TEST(PropertyList, ReadsEveryKindOfValueOfAnInformationFile) {
    const auto read = PropertyList::read(document(R"(<dict>
	<key>CFBundleIdentifier</key>
	<string>com.quillo.wickly</string>
	<key>CFBundleShortVersionString</key>
	<string>0.2.0</string>
	<key>Name</key>
	<string>Wickly &amp; &lt;Co&gt; &#x2013; Büro</string>
	<key>Empty</key>
	<string/>
	<key>LSUIElement</key>
	<true/>
	<key>Off</key>
	<false/>
	<key>Count</key>
	<integer>-42</integer>
	<key>Ratio</key>
	<real>2.5</real>
	<key>Icon</key>
	<data>
	aWNu
	cw==
	</data>
	<key>Built</key>
	<date>2024-05-01T12:30:00Z</date>
	<key>CFBundleURLTypes</key>
	<array>
		<dict>
			<key>CFBundleURLSchemes</key>
			<array><string>quillomac</string></array>
		</dict>
	</array>
</dict>)"));
    // Has to stop the test on failure, as the value is dereferenced below.
    ASSERT_TRUE(read);
    // Entities are resolved, so &#x2013; becomes an en dash. The data is split over two lines and
    // the line break is ignored: "aWNu" gives "icn" and "cw==" gives "s", together "icns".
    const QVariantMap expected{
        {"CFBundleIdentifier", "com.quillo.wickly"},
        {"CFBundleShortVersionString", "0.2.0"},
        {"Name", QString::fromUtf8("Wickly & <Co> \u2013 Büro")},
        {"Empty", ""},
        {"LSUIElement", true},
        {"Off", false},
        {"Count", qint64(-42)},
        {"Ratio", 2.5},
        {"Icon", QByteArray("icns")},
        {"Built", QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC)},
        {"CFBundleURLTypes", QVariantList{QVariantMap{{"CFBundleURLSchemes", QVariantList{"quillomac"}}}}},
    };
    EXPECT_EQ(*read, QVariant(expected));
    // QVariant compares numbers across types, so a plain int of -42 would pass the comparison
    // above. This pins the 64-bit type.
    EXPECT_EQ(read->toMap().value("Count").typeId(), QMetaType::LongLong);
}

TEST(PropertyList, RefusesWhatIsNotOnePropertyList) {
    const QByteArray deep = QByteArray("<array>").repeated(PropertyList::maxDepth + 1) +
                            QByteArray("</array>").repeated(PropertyList::maxDepth + 1);
    // One level less than the refused document, exactly at the limit. Since this one is read, the
    // other is refused for its depth and not for nesting as such.
    const QByteArray deepEnough = QByteArray("<array>").repeated(PropertyList::maxDepth) +
                                  QByteArray("</array>").repeated(PropertyList::maxDepth);
    EXPECT_TRUE(PropertyList::read(document(deepEnough)));
    // Some of these are well-formed XML and fail for their meaning: a key without a value, a key
    // given twice, two keys in a row, an unknown element. The long integer has 20 digits, past the
    // 64-bit maximum of 9223372036854775807. The last two show that anything after the closing tag
    // spoils a document that is otherwise fine.
    const QByteArray refused[] = {
        "",
        "bplist00\xd1\x01\x02",  // the binary form
        "<plist><string>a</string>",
        "<dict><string>a</string></dict>",
        document("<string>a</string><string>b</string>"),
        document(""),
        document("<dict><key>a</key></dict>"),
        document("<dict><key>a</key><true/><key>a</key><false/></dict>"),
        document("<dict><key>a</key><key>b</key><true/></dict>"),
        document("<integer>12x</integer>"),
        document("<integer>99999999999999999999</integer>"),
        document("<integer></integer>"),
        document("<real>fast</real>"),
        document("<true>yes</true>"),
        document("<data>not*base64</data>"),
        document("<date>yesterday</date>"),
        document("<string>a<b/></string>"),
        document("<set><string>a</string></set>"),
        document(deep),
        document("<string>a</string>") + "<string>after</string>",
        document("<string>a</string>") + "trailing",
    };
    for (const QByteArray& text : refused)
        EXPECT_EQ(PropertyList::read(text), std::nullopt) << text.toStdString();
}

TEST(PropertyList, WhatItWritesReadsBackTheSame) {
    // The ampersand, angle brackets and quotes check that text is escaped when written and
    // restored when read.
    const QVariantMap job{
        {"Label", "com.quillo.wickly"},
        {"ProgramArguments",
         QStringList{"/Applications/Wickly & <Co>.app/Contents/MacOS/Wickly", "--login-item"}},
        {"RunAtLoad", true},
        {"KeepAlive", false},
        {"Nice", 5},
        {"Weight", 0.25},
        {"Nested", QVariantMap{{"Quote", "\"'"}, {"Empty", QVariantList{}}}},
    };
    const QByteArray written = PropertyList::write(job);
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC"));
    EXPECT_TRUE(written.contains("<true/>"));
    // Equal to job but for two types: the QStringList comes back as a QVariantList and the int 5
    // as a qint64, since the file format doesn't tell them apart.
    const QVariantMap readBack{
        {"Label", "com.quillo.wickly"},
        {"ProgramArguments",
         QVariantList{"/Applications/Wickly & <Co>.app/Contents/MacOS/Wickly", "--login-item"}},
        {"RunAtLoad", true},
        {"KeepAlive", false},
        {"Nice", qint64(5)},
        {"Weight", 0.25},
        {"Nested", QVariantMap{{"Quote", "\"'"}, {"Empty", QVariantList{}}}},
    };
    // Comparing the optional itself makes a failed read an ordinary test failure, with nothing
    // dereferenced.
    EXPECT_EQ(PropertyList::read(written), QVariant(readBack));
}

}  // namespace
