#pragma once
// Whether bytes are MARC records, known without YAZ: a build that cannot read them still tells
// them from a spreadsheet.

#include <QByteArray>
#include <QString>

// The first byte at or after `at` that is not a line break, a blank, a NUL or DOS's end-of-file
// mark (Ctrl-Z).
qsizetype SkipBlanks(const QByteArray &bytes, qsizetype at);
// Where the records start: after a UTF-8 mark and blanks.
qsizetype FirstRecordAt(const QByteArray &bytes);
// The record length the leader gives (its first five digits), or -1.
int LeaderLength(const char *p, qsizetype size);
// A record whose leader's length ends on its terminator.
bool FramedRecordAt(const QByteArray &bytes, qsizetype at);
// An ISO 2709 leader: the record length, the indicator and subfield-code counts, the base address.
bool LooksLikeLeader(const char *p, qsizetype size);
// What is wrong with the directory of the record at `p` (a leader that looks like one, `size`
// bytes up to its terminator): its end against the base address, an entry's digits, a field's
// start and length against the data and the field's terminator; empty when nothing is.
QString DirectoryFault(const char *p, qsizetype size);
bool LooksLikeMarcXml(const QByteArray &bytes);
// Whether the content is ISO 2709 or MARCXML (the name does not matter).
bool IsMarcContent(const QByteArray &bytes);
