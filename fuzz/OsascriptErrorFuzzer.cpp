// osascript's standard error as the script runner reads it into an error number and message.

#include "Property.h"
#include "platform/OsascriptRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString standardError = textOf(data, size);
    const MessagesError error = OsascriptRunner::parseError(standardError);
    require(standardError.contains(error.message), "the message is words osascript wrote");
    require(!error.message.contains(u'\n'), "the message is one line");
    if (error.number != 0)
        require(standardError.contains(QString::number(qAbs(qint64(error.number)))),
                "the number is one osascript wrote");
    return 0;
}
