#pragma once
// How a spreadsheet's number format shows a number, shared by the .xlsx and the .xls reader: a
// cell is imported as the sheet shows it.

#include <QHash>
#include <QString>

// As a date, with a fixed number of digits ("000000" keeps a card number's leading zeros, "0.00"
// a price's decimals), or as Excel's General format does.
struct NumberStyle {
    bool date = false;
    int integerDigits = -1;  // -1: General
    int decimals = 0;
    bool monthOnly = false;  // a date shown as its year and month ("yyyy-mm", "yyyy年m月")
    // A format with literal text, a currency, sections or placeholders among text ("A"0000,
    // "¥"#,##0.00, 000-0000): shown by its code.
    QString code;
};

// A format by its number: the built-in ones by Excel's numbering, the others by their code.
NumberStyle StyleOfFormat(int id, const QHash<int, QString> &customCodes);
// A number as its style shows it.
QString StyledNumberText(double number, const NumberStyle &style, bool base1904);
