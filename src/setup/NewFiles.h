#pragma once
// The library files library-admin writes (a new library, a backup, a dump, a library moved into a
// file): written beside the target as ".NAME.PID.new", owner-only while they are written, and put
// in place whole with the access they are meant to have.

#include "platform/FileAccess.h"

#include <QList>
#include <QString>

class NewFile {
  public:
    // Refuses an existing target and a missing directory (DbError with `errorNumber`), and first
    // removes what earlier runs that ended halfway left in that directory.
    NewFile(const QString &target, const platform::FileAccess &access, int errorNumber);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    const QString &path() const { return temporary_; }
    // Gives the written file its access and its name; never replaces a file that appeared
    // meanwhile.
    void PutInPlace();

  private:
    void Remove();
    platform::OwnerOnlyNewFiles ownerOnly_;
    QString target_, temporary_;
    platform::FileAccess access_;
    int errorNumber_;
};

// A ".NAME.PID.new" file (or its journal or log) in a directory whose writing process has ended.
struct LeftoverFile {
    QString path;
    qint64 pid = 0;
};
QList<LeftoverFile> LeftoverFilesIn(const QString &directory);
