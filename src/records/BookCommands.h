#pragma once
// Taking a book into stock: the add command of the "添加图书" window.

#include <QString>

// The ten fields of the window, exactly as typed.
struct BookEntry {
    QString number;       // text1 -> 图书编号 (required)
    QString isbn;         // text2 -> ISBN (required)
    QString stockTime;    // text3 -> 入库时间
    QString title;        // text4 -> 书名 (required)
    QString author;       // text5 -> 作者 (required)
    QString publisher;    // text6 -> 出版社
    QString publishDate;  // text7 -> 出版日期
    QString category;     // Text8 -> 分类
    QString price;        // Text9 -> 价格
    QString volumes;      // Text10 -> 册数
};

// Checks the entry, refuses a book number that exists and otherwise adds the book "在馆".
// Every outcome leaves the window's fields as they are.
void AddBook(const BookEntry &entry);
