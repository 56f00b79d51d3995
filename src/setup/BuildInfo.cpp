/*
 * Reports which optional parts were compiled in and the versions of the libraries in use. The
 * LIBRARY_WITH_ macros decide both the feature flags and the optional version lines, so the two
 * agree within one build.
 */
#include "setup/BuildInfo.h"

#include "platform/Platform.h"

#include <QtGlobal>

#include <sqlite3.h>
#include <xlsxwriter.h>
#include <zip.h>
#ifdef LIBRARY_WITH_POSTGRESQL
#include <libpq-fe.h>
#endif
#ifdef LIBRARY_WITH_OLECF
#include <libolecf.h>
#endif
#ifdef LIBRARY_WITH_CATALOGUE
#include <yaz/yaz-version.h>
#include <zint.h>
#endif

AdminFeatures ThisBuildsFeatures() {
    AdminFeatures features;
#ifdef LIBRARY_WITH_OLECF
    features.xls = true;
#endif
#ifdef LIBRARY_WITH_CATALOGUE
    features.catalogue = true;
#endif
    features.fullHelp = platform::FullHelpPointer(QStringLiteral("library-admin"));
    return features;
}

QStringList LibraryVersions() {
    QStringList lines{QStringLiteral("Qt %1").arg(QLatin1String(qVersion())),
                      QStringLiteral("SQLite %1").arg(QLatin1String(sqlite3_libversion()))};
#ifdef LIBRARY_WITH_POSTGRESQL
    // PostgreSQL 10 and later: major * 10000 + minor.
    const int pq = PQlibVersion();
    // A libpq number of 150004 is shown as 15.4.
    lines << QStringLiteral("libpq %1.%2").arg(pq / 10000).arg(pq % 10000);
#endif
#ifdef LIBRARY_WITH_CATALOGUE
    char yaz[64] = {};
    yaz_version(yaz, nullptr);
    lines << QStringLiteral("YAZ %1").arg(QLatin1String(yaz));
    // Zint: major * 10000 + minor * 100 + release (a fourth digit marks a development build).
    int zint = ZBarcode_Version();
    // A development number such as 212009 loses its last digit and becomes 21200, shown as 2.12.0.
    // A release number such as 21300 stays below the limit and gives 2.13.0.
    if (zint >= 100000)
        zint /= 10;
    lines << QStringLiteral("Zint %1.%2.%3").arg(zint / 10000).arg(zint / 100 % 100).arg(zint % 100);
#endif
#ifdef LIBRARY_WITH_OLECF
    lines << QStringLiteral("libolecf %1（读 .xls）").arg(QLatin1String(libolecf_get_version()));
#endif
    lines << QStringLiteral("libxlsxwriter %1").arg(QLatin1String(LXW_VERSION))
          << QStringLiteral("libzip %1").arg(QLatin1String(zip_libzip_version()));
    return lines;
}
