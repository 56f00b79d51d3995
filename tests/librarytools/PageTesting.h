#pragma once
// What the tools' page tests read back: a table's rows as the librarian sees them, a file's bytes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTableWidget>

// Each row's cells joined by '|'; an empty cell as nothing.
inline QStringList Rows(const QTableWidget *table) {
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        rows << cells.join(u'|');
    }
    return rows;
}

// Empty when the file cannot be read.
inline QByteArray Bytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
