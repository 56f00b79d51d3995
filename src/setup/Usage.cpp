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
        "       library-admin import books FILE.mrc|FILE.xml LIBRARY [--check] [--skip-bad] "
        "[--marc cnmarc|marc21] [--encoding utf-8|gb18030|marc-8] [--number-from TAGCODE]\n"
        "       library-admin labels books LIBRARY FILE.pdf [--from NUMBER --to NUMBER] "
        "[--added-since YYYY-MM-DD] [--numbers FILE] [--sheet 3x8|3x7|2x7|4x10] [--start-at N]\n"
        "       library-admin labels readers LIBRARY FILE.pdf [--class CLASS]\n"
        "       library-admin stocktake LIBRARY SCANS... [--report FILE.pdf|FILE.xlsx|FILE.csv]\n"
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
        "  import      adds books or readers from a CSV, .xlsx or .xls file whose first row names\n"
        "              the columns; when a row is bad, nothing is stored and every problem is listed\n"
        "  --check     only checks the file\n"
        "  --skip-bad  stores the good rows and lists the bad ones\n"
        "  --encoding  the CSV file's encoding (found by itself otherwise)\n"
        "  export      CSV (UTF-8 with a byte-order mark) to standard output or to FILE; an Excel\n"
        "              workbook when FILE ends in .xlsx; overdue: by class, then name\n"
        "  report      a printable A4 PDF: the counts, the overdue loans of each class, the\n"
        "              collection by category\n"
        "  import FILE.mrc|FILE.xml  MARC 书目记录（ISO 2709 或 MARCXML，CNMARC 或 MARC 21）导入为图书\n"
        "  --marc      记录的格式（否则由记录本身判断）\n"
        "  --number-from  图书编号所在的字段和子字段，如 905b（否则按分类号和流水号编号，如 I242-001）\n"
        "  labels      A4 的条码标签（books：图书编号的 Code 128 条码和书名）或借书证（readers：每页十张）\n"
        "  --from --to --added-since --numbers  只印这个范围、这天以后入库的或文件里列出的图书\n"
        "  --sheet     标签纸：3x8（70 × 37 毫米，默认）、3x7、2x7、4x10\n"
        "  --start-at  从用过一部分的标签纸的第 N 张开始\n"
        "  --class     只印这个班级的借书证\n"
        "  stocktake   盘点：扫描枪录下的图书编号文件（SCANS）对照书目，列出缺少的、不认识的、\n"
        "              登记为借出却扫到的、重复扫到的图书；不写入图书馆\n"
        "  --report    把盘点结果另存为 PDF、.xlsx 或 CSV\n"
        "\n"
        "Exit codes: 0 success, 1 a failure or a problem found, 2 a usage error.\n"
        "More in the manual page: man library-admin\n");
}

int UsageError() {
    std::cerr << UsageText().toStdString();
    return kExitUsage;
}
