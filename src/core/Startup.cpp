/*
 * Loads the lending limits from the rule table into gdeclar, passing each column through a checked
 * conversion to 16 bits. LendingRulesWaitForLogin tells whether that read has to be put off until
 * an operator has logged in.
 */
#include "core/Startup.h"

#include "core/OpenLibrary.h"
#include "core/gdeclar.h"
#include "db/LibrarySettings.h"
#include "db/OperatorCredentials.h"
#include "db/Schema.h"
#include "db/Statements.h"

#include <limits>

// An integer value goes straight to the range check; anything else is parsed as text, so " 14 "
// gives 14, while "12.5" and digits too long for 64 bits are a type mismatch.
qint16 ToInteger16(const Value &value) {
    qint64 number = 0;
    if (value.isInteger()) {
        number = value.toInteger();
    } else {
        const QString text = value.toText().trimmed();
        if (text.isEmpty())
            throw DbError(QStringLiteral("无效使用 Null"), ConversionErrors::InvalidNull);
        bool ok = false;
        number = text.toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("类型不匹配"), ConversionErrors::TypeMismatch);
    }
    // Checked in 64 bits before the cast, which would otherwise wrap 32768 to -32768.
    if (number < std::numeric_limits<qint16>::min() || number > std::numeric_limits<qint16>::max())
        throw DbError(QStringLiteral("溢出"), ConversionErrors::Overflow);
    return qint16(number);
}

void ReadLendingRules() {
    // The connection and the record set close when this returns, on failure as well.
    const ConnectionPtr conn = OpenLibraryConnection();
    const Recordset rs = OpenRecords(conn, Sql::AllRows(Schema::Table::Rule));
    gdeclar.gMaxBooks[kTeacher] = ToInteger16(rs.Field(Schema::Rule::TeacherBooks));
    gdeclar.gMaxBooks[kStudent] = ToInteger16(rs.Field(Schema::Rule::StudentBooks));
    gdeclar.gLoanDays[kTeacher] = ToInteger16(rs.Field(Schema::Rule::TeacherDays));
    gdeclar.gLoanDays[kStudent] = ToInteger16(rs.Field(Schema::Rule::StudentDays));
}

// Credentials are tested first, so the settings are not read again once a server login has stored
// them.
bool LendingRulesWaitForLogin() {
    return !CurrentOperatorCredentials() && ServerServiceIn(SettingsDirectory()).has_value();
}
