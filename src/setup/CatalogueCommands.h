#pragma once
// library-admin's cataloguing: MARC records for the import, barcode labels and reader cards, the
// stocktake.

#include "db/Store.h"
#include "transfer/MarcReader.h"
#include "transfer/Records.h"

#include <QDate>
#include <QStringList>

#include <optional>

// Takes "--marc cnmarc|marc21", "--number-from TAGCODE" and a MARC character set named by
// "--encoding" (MARC-8 is taken out; the others stay for the spreadsheet's reading). False on a
// bad value.
bool TakeMarcOptions(QStringList &args, MarcOptions &options);
// The records of a MARC file, or nothing for any other file (a spreadsheet). Throws TransferError.
std::optional<MarcFile> ReadIfMarcFile(const QString &path, RecordKind kind, const MarcOptions &options);
// The import's rows for the records as they are decoded, numbered against the library's books
// (read when the source runs). `file` must outlive the source.
RowSource MarcImportSource(const MarcFile &file, const ConnectionPtr &conn, const QDate &today);

int LabelsCommand(const QStringList &arguments);
int StocktakeCommand(const QStringList &arguments);
