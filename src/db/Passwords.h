#pragma once
// The PasswordHash form of the admin table's Password column.

#include <QString>

// Trims the blanks (spaces) at both ends of a text, as the login and the operator window do.
QString TrimBlanks(const QString &text);

// Argon2id in libsodium's "$argon2id$..." text form, of the password trimmed of its blanks.
QString HashPassword(const QString &password);

// Whether an entered password matches a stored value: a stored hash is verified by its scheme; any
// other stored value (an account written by other means) matches when it equals the trimmed entry
// exactly once its own blanks are trimmed.
bool VerifyPassword(const QString &entry, const QString &stored);
