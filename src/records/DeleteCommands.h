#pragma once
// Removing a book or a reader: the two commands of the "删除书籍或读者" window. Each number is
// typed twice; lendbook is neither read nor changed.

#include <QString>

// Both commands are refused with the delete gate's message, before anything else, unless the
// operator is an administrator now.

// What the window does with the command's two fields afterwards.
enum class FieldsAfter { Keep, ClearBoth };

// Deletes the book whose 图书编号 equals `number`, only while it is "在馆", after a question.
FieldsAfter DeleteBook(const QString &number, const QString &confirmation);
// Deletes the reader whose 借书证号 equals `card`, only while 借书数 is 0, after a question.
FieldsAfter DeleteReader(const QString &card, const QString &confirmation);
