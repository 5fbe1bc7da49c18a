#pragma once

#include <QString>
#include <cstddef>

// The exact SQL the Messages database reader runs, one function per statement. Parameters
// are numbered placeholders: ?1, ?2, ...
namespace ChatStatements {

QString probe();
// Message rows (14 columns) after a row id, from a time when ?2 is not NULL, at most ?3.
QString messagesAfter();
// The statements about one handle take it twice: as written (?1, or ?2 after a time) and in
// the form Messages keeps for a phone number (the next one).
QString lastService();
QString findSentText();
// The next page of findSentText: the same rows older than the row ?4.
QString findSentTextBefore();
// The picture's file name is ?4.
QString findSentPicture();
QString lastRowId();
QString ownNumber();
QString deliveredGuids(std::size_t count);
QString chatHandles(std::size_t count);

// "?1, ?2, …, ?count": one numbered placeholder per value.
QString placeholders(std::size_t count);

}  // namespace ChatStatements
