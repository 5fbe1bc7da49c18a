/*
 * Turns AppleScript source into a ScriptCommand, or into the message that tells why it was
 * refused. The source is first cut into tokens, which a Parser then walks once from left to right.
 * ScriptCommand::parse drives that walk and picks one of five shapes by looking at the next token.
 * Its steps run on after a mismatch, since the Parser holds on to its first error, so parse has to
 * ask failed() before it hands a command out. Nothing is carried out here; the caller acts on the
 * result.
 */
#include "ScriptCommand.h"

#include <QStringList>
#include <vector>

namespace {

// For a string, text holds the content without its quotes, so only the type tells the literal
// "tell" from the word tell. For lineEnd and end it is empty.
struct Token {
    enum class Type { word, string, symbol, lineEnd, end };
    Type type;
    QString text;
};

// Splits the source into words, string literals (escapes resolved), symbols and line ends.
std::expected<std::vector<Token>, QString> tokenize(const QString& source) {
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < source.size()) {
        const QChar c = source.at(i);
        if (c == u' ' || c == u'\t') {
            ++i;
        } else if (c == u'\n' || c == u'\r') {
            // A run of line breaks becomes one token, even with spaces between them, as blanks
            // leave no token. So "\r\n" counts once, and a blank line between two statements
            // doesn't upset lineEnd(), which takes just one.
            if (tokens.empty() || tokens.back().type != Token::Type::lineEnd)
                tokens.push_back({Token::Type::lineEnd, {}});
            ++i;
        } else if (c == u'"') {
            QString text;
            ++i;
            bool closed = false;
            while (i < source.size()) {
                const QChar d = source.at(i++);
                if (d == u'"') {
                    closed = true;
                    break;
                }
                if (d != u'\\') {
                    text += d;
                    continue;
                }
                // A backslash as the very last character leaves closed false, so the literal is
                // reported as unfinished.
                if (i >= source.size()) break;
                const QChar escaped = source.at(i++);
                if (escaped == u'\\' || escaped == u'"') {
                    text += escaped;
                } else if (escaped == u'n') {
                    text += u'\n';
                } else if (escaped == u'r') {
                    text += u'\r';
                } else if (escaped == u't') {
                    text += u'\t';
                } else {
                    return std::unexpected(QStringLiteral("Expected “\"” but found unknown token."));
                }
            }
            if (!closed) return std::unexpected(QStringLiteral("Expected “\"” but found end of script."));
            tokens.push_back({Token::Type::string, text});
        } else if (c.isLetterOrNumber() || c == u'_') {
            // A digit may start a word, which keeps "1st" in one piece for the word list in parse.
            const qsizetype start = i;
            while (i < source.size() && (source.at(i).isLetterOrNumber() || source.at(i) == u'_'))
                ++i;
            tokens.push_back({Token::Type::word, source.mid(start, i - start)});
        } else if (c == u'(' || c == u')' || c == u'&' || c == u'=') {
            tokens.push_back({Token::Type::symbol, QString(c)});
            ++i;
        } else {
            return std::unexpected(QStringLiteral("Expected expression but found unknown token."));
        }
    }
    // The end token closes every list, even that of an empty source. No Parser method steps past
    // it, so peek() always has a token to read.
    tokens.push_back({Token::Type::end, {}});
    return tokens;
}

// A cursor over the token list, which it owns. A method that matches moves at_ on; one that
// doesn't leaves it at the offending token and records an error.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }

    // Consumes the given words and symbols in order.
    bool expect(const QStringList& words) {
        // Only word and symbol tokens can match, so a quoted "send" is not taken for the keyword.
        // Words matched before a mismatch stay consumed; there is no way back, so a choice between
        // shapes must be made with atWord or atSymbol first.
        for (const QString& word : words) {
            const Token& token = peek();
            if ((token.type != Token::Type::word && token.type != Token::Type::symbol) ||
                token.text.compare(word, Qt::CaseInsensitive) != 0) {
                return fail(QStringLiteral("Expected “%1” but found %2.").arg(word, describe(token)));
            }
            ++at_;
        }
        return true;
    }

    bool lineEnd() {
        if (peek().type != Token::Type::lineEnd)
            return fail(QStringLiteral("Expected end of line but found %1.").arg(describe(peek())));
        ++at_;
        return true;
    }

    bool atWord(const QString& word) const {
        return peek().type == Token::Type::word && peek().text.compare(word, Qt::CaseInsensitive) == 0;
    }

    bool atSymbol(const QString& symbol) const {
        return peek().type == Token::Type::symbol && peek().text == symbol;
    }

    // A string literal, or several joined by `& return &` (return being a carriage return).
    std::optional<QString> stringExpression() {
        if (peek().type != Token::Type::string) {
            fail(QStringLiteral("Expected string but found %1.").arg(describe(peek())));
            return std::nullopt;
        }
        QString text = tokens_[at_++].text;
        // Each round takes one `& return &` and the literal after it: "a" & return & "b" gives a,
        // a carriage return and b. Two returns in a row fail, because a string has to follow the
        // second &.
        while (peek().type == Token::Type::symbol && peek().text == u"&") {
            if (!expect({"&", "return", "&"})) return std::nullopt;
            if (peek().type != Token::Type::string) {
                fail(QStringLiteral("Expected string but found %1.").arg(describe(peek())));
                return std::nullopt;
            }
            text += u'\r' + tokens_[at_++].text;
        }
        return text;
    }

    std::optional<QString> service() {
        // Case is ignored in the script, but the result has one fixed spelling (sms gives "SMS"),
        // because run() compares the service with "SMS" exactly.
        if (atWord(QStringLiteral("iMessage")) || atWord(QStringLiteral("SMS"))) {
            const QString word = tokens_[at_++].text;
            return word.compare(QStringLiteral("SMS"), Qt::CaseInsensitive) == 0 ? QStringLiteral("SMS")
                                                                                 : QStringLiteral("iMessage");
        }
        fail(QStringLiteral("The variable %1 is not defined.").arg(peek().text));
        return std::nullopt;
    }

    bool end() {
        // One optional line end is enough, as the tokenizer has already merged any run of them.
        if (peek().type == Token::Type::lineEnd) ++at_;
        if (peek().type != Token::Type::end)
            return fail(QStringLiteral("Expected end of script but found %1.").arg(describe(peek())));
        return true;
    }

private:
    const Token& peek() const { return tokens_[at_]; }

    bool fail(const QString& message) {
        // The first error wins: later steps start from the wrong token, and their complaints would
        // hide the real cause. The false returned lets callers report and leave in one statement.
        if (error_.isEmpty()) error_ = message;
        return false;
    }

    static QString describe(const Token& token) {
        switch (token.type) {
            case Token::Type::word:
                return QStringLiteral("identifier");
            case Token::Type::string:
                return QStringLiteral("“\"”");
            case Token::Type::symbol:
                return QStringLiteral("“%1”").arg(token.text);
            case Token::Type::lineEnd:
                return QStringLiteral("end of line");
            case Token::Type::end:
                return QStringLiteral("end of script");
        }
        return {};
    }

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    QString error_;
};

}  // namespace

std::expected<ScriptCommand, QString> ScriptCommand::parse(const QString& source) {
    auto tokens = tokenize(source);
    if (!tokens) return std::unexpected(tokens.error());
    Parser parser(std::move(*tokens));
    ScriptCommand command;

    // The first word decides: "do" can only be the shell command, and everything else has to be a
    // tell statement.
    if (parser.atWord(QStringLiteral("do"))) {
        parser.expect({"do", "shell", "script"});
        if (auto shell = parser.stringExpression()) command.text = *shell;
        parser.expect({"with", "administrator", "privileges"});
        parser.end();
        command.kind = Kind::shellScript;
        if (parser.failed()) return std::unexpected(parser.error());
        return command;
    }

    parser.expect({"tell", "application"});
    const auto application = parser.stringExpression();
    // failed() is asked first so that a syntax error isn't replaced by the message about the
    // application. The name is compared with its case, so "messages" is refused.
    if (!parser.failed() && application != u"Messages") {
        return std::unexpected(
            QStringLiteral("Can’t get application \"%1\".").arg(application.value_or(QString())));
    }
    // A "to" on the same line makes a one-line tell; without it, a block closed by "end tell" must
    // follow.
    if (parser.atWord(QStringLiteral("to"))) {
        parser.expect({"to"});
        if (parser.atWord(QStringLiteral("activate"))) {
            parser.expect({"activate"});
            command.kind = Kind::activate;
        } else {
            parser.expect({"count", "(", "every", "account", "whose", "service", "type", "is"});
            if (auto service = parser.service()) command.service = *service;
            parser.expect({"and", "enabled", "is", "true", ")"});
            command.kind = Kind::countAccounts;
        }
        parser.end();
        if (parser.failed()) return std::unexpected(parser.error());
        return command;
    }

    parser.lineEnd();
    // The names targetService and targetBuddy are matched as fixed words, not kept as variables,
    // so a script using other names is a syntax error.
    parser.expect({"set", "targetService", "to", "1st", "account", "whose", "service", "type", "="});
    if (auto service = parser.service()) command.service = *service;
    parser.lineEnd();
    parser.expect({"set", "targetBuddy", "to", "participant"});
    if (auto handle = parser.stringExpression()) command.handle = *handle;
    parser.expect({"of", "targetService"});
    parser.lineEnd();
    parser.expect({"send"});
    // A parenthesis after send means a file, as in send ((POSIX file "/tmp/a.png") as alias) to
    // targetBuddy; otherwise the words themselves must follow as a string.
    if (parser.atSymbol(QStringLiteral("("))) {
        parser.expect({"(", "(", "POSIX", "file"});
        if (auto path = parser.stringExpression()) command.text = *path;
        parser.expect({")", "as", "alias", ")"});
        command.kind = Kind::sendFile;
    } else {
        if (auto words = parser.stringExpression()) command.text = *words;
        command.kind = Kind::sendText;
    }
    parser.expect({"to", "targetBuddy"});
    parser.lineEnd();
    parser.expect({"end", "tell"});
    parser.end();
    // Any mismatch since the tell line surfaces here, and the half-filled command is dropped.
    if (parser.failed()) return std::unexpected(parser.error());
    return command;
}
