#pragma once
// Numbers made for books that come without one (a supplier's records): the class number up to the
// first dot and a running number ("I242-001"), after the highest of that stem the library holds
// or this numbering has made.

#include <QHash>
#include <QString>

// The field of an imported row that holds the class to make its number from.
inline const QString kClassNumberField = QStringLiteral("分类号");

class BookNumbering {
  public:
    // A number the library holds, as FoldKey folds it.
    void noteLibraryNumber(const QString &folded);
    // Empty for a class number without a stem.
    QString numberFor(const QString &classNumber);

  private:
    QHash<QString, int> highest_;
};
