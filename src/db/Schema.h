#pragma once
// The library file's tables, their marks and where the file lives.

#include <QString>

namespace Schema {
// 'LIB1': marks an SQLite file as a library file.
inline constexpr int ApplicationId = 0x4C494231;
inline constexpr int Version = 1;
inline const QString FileName = QStringLiteral("libary.mdb");

// Writes a new, empty library file: the five tables, their indexes and the marks. Refuses an
// existing file.
void CreateLibraryFile(const QString &filePath);
// True for the columns that hold a date-time (stored as "YYYY-MM-DD HH:MM:SS").
bool IsDateTimeColumn(const QString &column);
}  // namespace Schema

// The directory that holds the library file: the program's own directory.
QString LibraryDirectory();
QString LibraryFilePath();
// Tests point the program at a library of their own; the program never calls this.
void SetLibraryDirectoryForTesting(const QString &directory);
