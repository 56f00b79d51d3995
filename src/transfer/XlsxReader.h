#pragma once
// The first sheet of an Excel workbook (.xlsx, .xlsm).

#include "transfer/RowReader.h"

#include <QByteArray>

class XlsxReader : public RowReader {
  public:
    explicit XlsxReader(QString path);
    QString formatName() const override;
    void read(TableSink &sink) override;

  private:
    QString path_;
};

// A workbook in memory read whole (tests, the fuzz target).
Table ReadXlsx(const QByteArray &bytes);
