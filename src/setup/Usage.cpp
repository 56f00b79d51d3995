// library-admin's usage text.

#include "setup/Usage.h"

#include <iostream>

QString UsageText() {
    return QStringLiteral(
        "usage: library-admin create [--demo] DIR\n"
        "       library-admin check DIR\n"
        "       library-admin backup DIR DEST\n"
        "  create   writes DIR/libary.mdb with the account 'administrator'; its password is read\n"
        "           from standard input (asked twice on a terminal)\n"
        "  --demo   adds a small demo library and an ordinary account 'staff'\n"
        "  check    checks DIR/libary.mdb: the file's integrity, the readers' book counts, the\n"
        "           books' status against the loans, loans of unknown books or readers;\n"
        "           prints each problem and exits with 1 when there is one\n"
        "  backup   copies DIR/libary.mdb to DEST (a new file, or a directory to hold\n"
        "           libary.mdb), safely while the program is in use, and verifies the copy\n");
}

int UsageError() {
    std::cerr << UsageText().toStdString();
    return kExitUsage;
}
