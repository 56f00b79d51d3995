/*
 * Decides whether a cell needs the apostrophe mark from the first character after any leading
 * apostrophes.
 */
#include "transfer/CsvText.h"

bool CsvCellNeedsMark(QStringView cell) {
    qsizetype i = 0;
    while (i < cell.size() && cell[i] == u'\'')
        ++i;
    // Nothing but apostrophes, or an empty cell.
    if (i == cell.size())
        return false;
    const QChar c = cell[i];
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}
