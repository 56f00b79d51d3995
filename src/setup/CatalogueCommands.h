#pragma once
// library-admin's cataloguing: the MARC options of the import, barcode labels and reader cards, the
// stocktake.

#include "transfer/MarcOptions.h"

#include <QStringList>

// Takes "--marc cnmarc|marc21", "--number-from TAGCODE" and a MARC character set named by
// "--encoding" (MARC-8 is taken out; the others stay for the spreadsheet's reading). False on a
// bad value, with why in `fault` when one is given.
bool TakeMarcOptions(QStringList &args, MarcOptions &options, QString *fault = nullptr);

int LabelsCommand(const QStringList &arguments);
int StocktakeCommand(const QStringList &arguments);
