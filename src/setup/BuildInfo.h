#pragma once
// What this build of library-admin carries: the libraries it was built with, each as it names its
// own version, and the commands their presence allows (the usage text offers only those).

#include <QString>
#include <QStringList>

struct AdminFeatures {
    bool xls = false;        // .xls workbooks: a compound-file reader is built in
    bool catalogue = false;  // MARC records, labels, the stocktake, copy cataloguing (YAZ, Zint)
    QString fullHelp;        // the line saying where the full help is
};

AdminFeatures ThisBuildsFeatures();
QString UsageTextFor(const AdminFeatures &features);

// One "NAME VERSION" line per library, the versions from the libraries' own calls where they have
// one (what runs, not what the build saw), else from their headers.
QStringList LibraryVersions();
