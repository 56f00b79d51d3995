#pragma once
// The two kinds of record a school brings in and takes out, and their columns.

#include <QString>
#include <QStringList>

#include <vector>

enum class RecordKind { Books, Readers };

struct ImportColumn {
    QString column;      // the table's own name
    QStringList labels;  // what the windows' labels call it, where that differs
    bool required = false;
};

// The columns the windows fill, in the order the windows store them.
const std::vector<ImportColumn> &ImportColumns(RecordKind kind);
// Columns the program fills itself: a file may not set them.
QStringList ProgramColumns(RecordKind kind);
QString TableOf(RecordKind kind);
QString KeyColumn(RecordKind kind);
// "本图书" / "位读者", for counts.
QString CountedNoun(RecordKind kind);
QString KindName(RecordKind kind);

// The letter-case blind form of a key, as the store compares keys: A-Z only.
QString FoldKey(const QString &key);
