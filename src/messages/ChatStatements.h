#pragma once

#include <QString>
#include <cstddef>

// The exact SQL the Messages database reader runs, one function per statement. Parameters
// are numbered placeholders: ?1, ?2, ...
//
// The reference statements read every message row: their dates are a CASE over two storage units
// and their handle an OR across two tables, which no index serves. The bounded statements return
// the same rows from the part of the table that can hold them: rows after the newest row there
// was before the hand-over (rows are only ever appended), or, for dates, each storage unit's
// range of the date index.
namespace ChatStatements {

QString probe();
// Message rows (14 columns) after a row id, from a time when ?2 is not NULL, at most ?3.
QString messagesAfter();
// The statements about one handle take it twice: as claimed (?1) and in the form Messages keeps
// it (?2); a row matches either in the handle's id or its uncanonicalized id, without regard to
// case.
QString lastService();
// The newest stored date among the rows lastService reads: in nanoseconds, then in seconds.
QString newestLastServiceDates();
// lastService among the rows stored from ?3 on (above 1000000000000) and those stored in seconds
// from ?4 on.
QString lastServiceFrom();
// lastService among the rows without a date.
QString undatedLastService();
// Every own message to the handle (or in its chat), oldest first.
QString findSentText();
// findSentText's rows above the row ?3, twenty at a time.
QString findSentTextAbove();
// Every own message to the handle with a picture whose file name is ?3, oldest first.
QString findSentPicture();
// findSentPicture's rows above the row ?4.
QString findSentPictureAbove();
QString lastRowId();
QString ownNumber();
// The newest stored date among the rows ownNumber reads: in nanoseconds, then in seconds (NULL
// when there is none in that unit).
QString newestOwnNumberDates();
// ownNumber among the rows stored from ?1 on (above 1000000000000, so in nanoseconds) and those
// stored in seconds from ?2 on.
QString ownNumberFrom();
// ownNumber among the rows without a date, which it orders last.
QString undatedOwnNumber();
QString deliveredGuids(std::size_t count);
QString chatHandles(std::size_t count);

// "?1, ?2, …, ?count": one numbered placeholder per value.
QString placeholders(std::size_t count);

}  // namespace ChatStatements
