// The reference of the .xlsx export: the book table written with the SQLite C API and
// libxlsxwriter in its constant-memory mode, the same cells and formats as library-admin's
// export (a bold header, text cells, price and copies as numbers), and nothing else.
//   library-bench-xlsx LIBRARY.mdb OUT.xlsx

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The decimals of a plain number, or -1.
int Decimals(const char *text) {
    const char *p = text;
    if (*p == '-')
        ++p;
    const char *digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == digits || (p - digits > 1 && *digits == '0'))
        return -1;
    int decimals = 0;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            ++p;
            ++decimals;
        }
        if (decimals == 0)
            return -1;
    }
    return *p == '\0' ? decimals : -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_stmt *select = nullptr;
    const char *sql =
        "SELECT 图书编号, ISBN, 入库时间, 书名, 作者, 出版社, 出版日期, 分类, 价格, 册数 FROM book";
    if (sqlite3_prepare_v2(db, sql, -1, &select, nullptr) != SQLITE_OK)
        return 1;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(argv[2], &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "图书");
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format *text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    lxw_format *decimals[4];
    const char *codes[4] = {"0", "0.0", "0.00", "0.000"};
    for (int d = 0; d < 4; ++d) {
        decimals[d] = workbook_add_format(workbook);
        format_set_num_format(decimals[d], codes[d]);
    }
    const int columns = sqlite3_column_count(select);
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), sqlite3_column_name(select, c), bold);
    lxw_row_t row = 1;
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const char *value = reinterpret_cast<const char *>(sqlite3_column_text(select, c));
            if (!value || !*value)
                continue;
            const int places = c >= 8 ? Decimals(value) : -1;
            if (places >= 0 && places < 4)
                worksheet_write_number(sheet, row, lxw_col_t(c), std::strtod(value, nullptr),
                                       decimals[places]);
            else
                worksheet_write_string(sheet, row, lxw_col_t(c), value, text);
        }
        ++row;
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
