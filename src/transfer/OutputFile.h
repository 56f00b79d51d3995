#pragma once
// A file library-admin writes out for the school (an export, a report, labels, a stocktake
// report): made beside its name, written to the disk and checked there, and only then given the
// name, so that a failure leaves nothing at the name and the success line is never a lie. A name
// that leads to the library itself is never written.

#include <QFile>
#include <QString>
#include <QStringList>

// Refuses (TransferError) a name that is, or leads by links to, one of `keepOut` (the library's
// own files), and an existing name that is not a regular file (a folder, a pipe, a device),
// without opening it. Also for a file written in place (a log appended to).
void CheckOutputName(const QString &target, const QStringList &keepOut);

class OutputFile {
  public:
    // Refuses what CheckOutputName refuses; then makes the new file beside the name.
    OutputFile(const QString &target, const QStringList &keepOut);
    // Removes the new file unless it was put in place.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Where the file is written through Qt.
    QIODevice &device() { return file_; }
    // Closes the new file for a library that opens files by name and gives its name (device() is
    // then not used).
    QString handOver();
    const QString &target() const { return target_; }

    void write(const QByteArray &bytes);
    // Throws the failure of a write to device().
    [[noreturn]] void failWriting() const;
    // Flushes and syncs the file, checks its size on the disk, gives it the name and syncs the
    // directory; throws TransferError telling why it could not.
    void putInPlace();

  private:
    [[noreturn]] void fail(const QString &cause) const;
    QString target_;
    QStringList keepOut_;
    QFile file_;
    bool placed_ = false;
};
