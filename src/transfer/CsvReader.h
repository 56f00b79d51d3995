#pragma once
// A sheet saved as CSV text.

#include "transfer/CsvText.h"
#include "transfer/RowReader.h"

#include <QByteArray>

class CsvReader : public RowReader {
  public:
    CsvReader(QString path, TextEncoding encoding);
    QString formatName() const override;
    void read(TableSink &sink) override;

  private:
    QString path_;
    TextEncoding encoding_;
};

// Text in memory read whole (tests, the fuzz target).
Table ReadCsv(const QByteArray &bytes, TextEncoding encoding = TextEncoding::Automatic);
