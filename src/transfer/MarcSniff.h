#pragma once
// Whether bytes are MARC records, known without YAZ: a build that cannot read them still tells
// them from a spreadsheet.

#include <QByteArray>

// The first byte at or after `at` that is not a line break, a blank or a NUL.
qsizetype SkipBlanks(const QByteArray &bytes, qsizetype at);
// An ISO 2709 leader: the record length, the indicator and subfield-code counts, the base address.
bool LooksLikeLeader(const char *p, qsizetype size);
bool LooksLikeMarcXml(const QByteArray &bytes);
// Whether the content is ISO 2709 or MARCXML (the name does not matter).
bool IsMarcContent(const QByteArray &bytes);
