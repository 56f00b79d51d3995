#pragma once
// Each format's reader, handing its rows to a sink as it reads them.

#include "transfer/TableReader.h"

#include <QIODevice>

void ReadCsvRows(QIODevice &in, TextEncoding encoding, TableSink &sink);
// The workbook is read from `path`, or from `bytes` when the path is empty.
void ReadXlsxRows(const QString &path, const QByteArray &bytes, TableSink &sink);
void ReadXlsRows(const QString &path, const QByteArray &bytes, TableSink &sink);
