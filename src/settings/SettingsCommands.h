#pragma once
// The commands of the settings windows: the lending rules, the password change and the operator
// accounts. Each speaks to the operator through ShowMessage; the windows apply the outcome.

#include "db/Store.h"

#include <QList>
#include <QString>

// ---- Lending rules ------------------------------------------------------------------------------

// The four rule fields as the operator typed them.
struct RuleTexts {
    QString teacherBooks;  // Text1: teacherbooks
    QString teacherDays;   // Text2: teacherdays
    QString studentBooks;  // Text3: studentbooks
    QString studentDays;   // Text4: studentdays
};

// The rule row's four values as text; throws when there is no row or a column is empty.
RuleTexts ReadRuleTexts(const Recordset &rule);

// The confirmation asked before the rules are stored.
QString RuleQuestion(const RuleTexts &texts);

// Refused with the rules gate's message unless the operator is an administrator now; otherwise
// asks, then writes the four texts into the held rule row and stores it. The snapshot the lending
// uses (gMaxBooks/gLoanDays) is left alone: new rules apply from the next start. A failure is
// reported with GeneralFailureNotice and leaves the stored row as it was. `rule` may be null when
// the window could not read the row.
void ChangeRules(Recordset *rule, const RuleTexts &texts);

// ---- Password change ----------------------------------------------------------------------------

// Rewrites the Password of the account now in gUserName with the hash of the trimmed new password.
// Returns true when stored (the window then closes).
bool ChangePassword(const QString &newPassword, const QString &repeated);

// ---- Operator accounts --------------------------------------------------------------------------

inline const QString kPasswordMask = QStringLiteral("******");

struct OperatorAccount {
    QString userId;     // first column of admin
    QString userClass;  // third column of admin
};

// Every admin row in the order the store returns them, on a connection of its own. Throws.
QList<OperatorAccount> ReadOperatorAccounts();

// Whether the two password fields agree once trimmed; shows the mismatch message when they do not.
bool CheckRepeatedPassword(const QString &password, const QString &repeated);

enum class SaveOutcome {
    NotPermitted,  // refused: the operator is no longer an administrator; the focus stays
    NoAuthority,   // refused: nothing chosen; the focus stays
    BadName,       // refused: the name holds an apostrophe; the focus goes to the name
    Added,         // stored and announced; the list is to be refilled and the fields emptied
    Exists,        // an account of that name exists; the name field is to be emptied
    Failed,        // a fatal report was shown; the handler must leave at once
    Refused,       // the server refused the account; its notice was shown and the fields stay
};

// Adds an account through the login connection gConn. `authority` is the chosen Class ("1" or
// "0"; anything else counts as no choice).
SaveOutcome SaveOperator(const QString &typedName, const QString &typedPassword, const QString &authority);

// Proposes the account for deletion and deletes it through gConn. Returns true when the list is to
// be refilled.
bool DeleteOperator(const QString &name, qint16 operatorCount);
