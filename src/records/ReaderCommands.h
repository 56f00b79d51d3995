#pragma once
// Registering a reader: the add command of the "建立用户" window.

#include <QString>

// The window's fields exactly as typed and its two option groups.
struct ReaderEntry {
    QString name;         // Text1
    QString card;         // Text2
    QString className;    // Text3
    bool male = true;     // Option1 index 0 "男", otherwise "女"
    bool student = true;  // Option2 index 0 "学生", otherwise "教师"
};

QString SexText(const ReaderEntry &entry);
QString IdentityText(const ReaderEntry &entry);
// The three-line question that repeats the entry before it is stored.
QString ReaderConfirmationPrompt(const ReaderEntry &entry);

// Checks the entry, asks for confirmation, refuses a card number that exists and otherwise adds
// the reader (借书数 takes the column's default, 0). Every outcome leaves the fields as they are.
void AddReader(const ReaderEntry &entry);
