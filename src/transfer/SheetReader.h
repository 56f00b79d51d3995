#pragma once
// What the sheet formats' readers share: the rows are read on a thread of their own, a few
// batches ahead of the sink (ReadAhead.h).

#include "transfer/RowReader.h"

class SheetReader : public RowReader {
  public:
    QString formatName() const override { return formatName_; }
    void read(TableSink &sink) override;

  protected:
    // `readRows` reads the file on the calling thread.
    SheetReader(QString formatName, RowSource readRows);

  private:
    QString formatName_;
    RowSource readRows_;
};
