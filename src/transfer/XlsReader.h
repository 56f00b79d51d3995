#pragma once
// The first sheet of an Excel 97-2003 workbook (.xls).

#include "transfer/RowReader.h"

#include <QByteArray>

class XlsReader : public RowReader {
  public:
    explicit XlsReader(QString path);
    QString formatName() const override;
    void read(TableSink &sink) override;

  private:
    QString path_;
};

// A workbook in memory read whole (tests, the fuzz target).
Table ReadXls(const QByteArray &bytes);
