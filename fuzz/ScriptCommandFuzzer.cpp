// The Messages simulator's reading of AppleScript source: the input is a script, and also the
// handle and words (before and after the first NUL) of a text Wickly writes a script for.

#include "Property.h"
#include "ScriptCommand.h"
#include "messages/MessagesSender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString source = textOf(data, size);
    if (const auto command = ScriptCommand::parse(source)) {
        if (command->kind == ScriptCommand::Kind::sendText ||
            command->kind == ScriptCommand::Kind::countAccounts)
            require(command->service == u"iMessage" || command->service == u"SMS", "a service is named");
    } else {
        require(!command.error().isEmpty(), "a refused script says why");
    }

    const qsizetype split = source.indexOf(QChar(0));
    const QString handle = split < 0 ? QStringLiteral("+15551234567") : source.left(split);
    const QString words = split < 0 ? source : source.mid(split + 1);
    const SendService service = size % 2 == 0 ? SendService::imessage : SendService::sms;
    const auto sent = ScriptCommand::parse(MessagesSender::textScript(words, handle, service));
    require(sent.has_value(), "every script Wickly writes for a text reads");
    require(sent->kind == ScriptCommand::Kind::sendText, "a text's script sends a text");
    require(sent->service == (service == SendService::sms ? u"SMS" : u"iMessage"), "the service arrives");
    // AppleScript's `return` is a carriage return: every line break arrives as one.
    QString lines = words;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(u'\n', u'\r');
    QString handleLines = handle;
    handleLines.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(u'\n', u'\r');
    require(sent->text == lines, "the words arrive as written");
    require(sent->handle == handleLines, "the handle arrives as written");
    return 0;
}
