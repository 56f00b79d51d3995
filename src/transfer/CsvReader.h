#pragma once
// A sheet saved as CSV text.

#include "transfer/CsvText.h"
#include "transfer/SheetReader.h"

#include <QByteArray>

class CsvReader : public SheetReader {
  public:
    CsvReader(const QString &path, TextEncoding encoding);
};

// Text in memory read whole (tests, the fuzz target).
Table ReadCsv(const QByteArray &bytes, TextEncoding encoding = TextEncoding::Automatic);
