#pragma once
// The first half of start-up: the lending rules snapshot taken from the rule table.

#include "db/Store.h"

// Error numbers of the conversion to a 16-bit whole number.
namespace ConversionErrors {
inline constexpr int Overflow = 6;       // outside -32768..32767
inline constexpr int TypeMismatch = 13;  // not a number
inline constexpr int InvalidNull = 94;   // empty
}  // namespace ConversionErrors

// A column value as a 16-bit signed whole number; empty, non-numeric or out-of-range values throw.
qint16 ToInteger16(const Value &value);

// Reads the first row of "select * from rule" into gdeclar.gMaxBooks and gdeclar.gLoanDays on a
// connection of its own. Throws DbError when the file, the row or a value is unusable.
void ReadLendingRules();

// Whether the rules must wait for a login: on the server store nothing can be read before the
// operator's own login has passed. Throws DbError for a library.ini the program refuses.
bool LendingRulesWaitForLogin();
