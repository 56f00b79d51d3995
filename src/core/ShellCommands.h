#pragma once
// The main window's commands that do not need a window: the authority gates, the about box and
// the login attempt. Each speaks to the operator through ShowMessage.

#include <QString>

// Each gate's refusal alone: true for an administrator, otherwise the gate's message. A window
// opened by an administrator may outlive that login (a re-login, pending or as an ordinary
// operator), so its commands ask again at their start.
bool RulesAuthority();
bool DeleteAuthority();
bool OperatorAuthority();

// Each gate reads gdeclar.gUserGrade now and answers whether its window may open.
bool RulesGate();
bool DeleteGate();
bool OperatorGate();

void ShowAboutBox();

enum class LoginOutcome { Passed, Refused, Failed };

// One click of the login window's OK button up to the account check: replaces gdeclar.gConn with
// a new connection, finds the account and verifies the password; on a pass sets gUserName and
// gUserGrade. Refusals and failures have been shown when it returns.
LoginOutcome AttemptLogin(const QString &typedName, const QString &typedPassword);
