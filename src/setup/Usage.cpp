// library-admin's usage text: the short form of its manual page, whose synopsis it repeats line
// for line (the package's check compares the two).

#include "setup/Usage.h"

#include <iostream>

QString UsageText() {
    return QStringLiteral(
        "usage: library-admin create [--demo] LIBRARY\n"
        "       library-admin check LIBRARY\n"
        "       library-admin backup LIBRARY DEST\n"
        "       library-admin move DIR --server SERVICE\n"
        "       library-admin move --server SERVICE DIR\n"
        "       library-admin import books|readers FILE LIBRARY [--check] [--skip-bad] [--encoding "
        "utf-8|gb18030]\n"
        "       library-admin export books|readers|loans|overdue LIBRARY [FILE] [--encoding utf-8|gb18030]\n"
        "       library-admin report LIBRARY FILE.pdf\n"
        "       library-admin --help|-h\n"
        "\n"
        "LIBRARY is a directory DIR (its libary.mdb, or the server its library.ini names)\n"
        "or --server SERVICE (a libpq service name).\n"
        "\n"
        "  create      a new library with the account 'administrator', whose password is read from\n"
        "              standard input (asked twice on a terminal); an existing file is never replaced;\n"
        "              into a server's empty database, it prints the GRANTs for the desks' role\n"
        "  --demo      adds a small demo library and an ordinary account 'staff'\n"
        "  check       the file's integrity, the readers' book counts, the books' status against the\n"
        "              loans, loans of unknown books or readers; prints each problem\n"
        "  backup      a file: a verified copy, safe while the program runs (DEST a new file, or a\n"
        "              directory to hold libary.mdb); a server: pg_dump -Fc to DEST, or a library\n"
        "              file when DEST ends in .mdb\n"
        "  move        carries a library from its file to a server (whose database must be empty),\n"
        "              or back\n"
        "  import      adds books or readers from a CSV, .xlsx or .xls file whose first row (below\n"
        "              any title) names the columns; when a row is bad, nothing is stored and every\n"
        "              problem is listed\n"
        "  --check     only checks the file\n"
        "  --skip-bad  stores the good rows and lists the bad ones\n"
        "  --encoding  the CSV file's encoding (found by itself otherwise)\n"
        "  export      CSV (UTF-8 with a byte-order mark) to standard output or to FILE.csv; an\n"
        "              Excel workbook to FILE.xlsx; overdue: by class, then name\n"
        "  report      a printable A4 PDF: the counts, the overdue loans of each class, the\n"
        "              collection by category\n"
        "\n"
        "Exit codes: 0 success, 1 a failure or a problem found, 2 a usage error.\n"
        "More in the manual page: man library-admin\n");
}

int UsageError() {
    std::cerr << UsageText().toStdString();
    return kExitUsage;
}
