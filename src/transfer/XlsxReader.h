#pragma once
// The first sheet of an Excel workbook (.xlsx, .xlsm).

#include "transfer/SheetReader.h"

#include <QByteArray>

class XlsxReader : public SheetReader {
  public:
    explicit XlsxReader(const QString &path);
};

// A workbook in memory read whole (tests, the fuzz target).
Table ReadXlsx(const QByteArray &bytes);
