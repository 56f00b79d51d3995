#pragma once
// The first sheet of an Excel 97-2003 workbook (.xls).

#include "transfer/SheetReader.h"

#include <QByteArray>

class XlsReader : public SheetReader {
  public:
    explicit XlsReader(const QString &path);
};

// A workbook in memory read whole (tests, the fuzz target).
Table ReadXls(const QByteArray &bytes);
