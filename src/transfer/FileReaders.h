#pragma once
// Which reader reads a file handed in for import: the one place that knows every format.

#include "transfer/CsvText.h"
#include "transfer/MarcOptions.h"
#include "transfer/RowReader.h"

#include <QDate>

#include <memory>

struct FileReadOptions {
    TextEncoding encoding = TextEncoding::Automatic;  // a text file's
    MarcOptions marc;
    QDate stocked;  // the day a MARC file's books come in
};

// The format comes from the content; the name only has to agree with it. Throws TransferError at
// once when the file is missing, unreadable, too large or not what the options say it is.
std::unique_ptr<RowReader> OpenRowReader(const QString &path, const FileReadOptions &options = {});

// What a build without the MARC reader says of a MARC file.
QString MarcNotBuiltIn(const QString &path);
