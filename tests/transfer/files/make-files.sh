#!/bin/sh
# Writes the sheets the import tests read, each with the program that makes such files (run here
# after changing one; Debian's python3-openpyxl).
set -e
cd "$(dirname "$0")"
# openpyxl saves a formula without computing it: <f>E2*2</f><v></v>.
/usr/bin/python3 - <<'PY'
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["图书编号", "ISBN", "书名", "作者", "价格"])
ws.append(["G1", "9787020002207", "红楼梦", "曹雪芹", 20])
ws.append(["G2", "9787101003048", "史记", "司马迁", "=E2*2"])
ws.append(["G3", None, "呐喊", "鲁迅", 30])
ws.append(["G4", "9787020024759", "边城", "沈从文", 18])
wb.save("formula-without-value.xlsx")
PY
# Dates shown as a month, and a line break typed in a cell (Alt+Enter).
/usr/bin/python3 - <<'PY'
import datetime
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["图书编号", "ISBN", "书名", "作者", "出版日期"])
ws.append(["M1", "9787020002207", "红楼梦", "曹雪芹", datetime.date(2019, 5, 1)])
ws.append(["M2", "9787101003048", "史记\n（选本）", "司马迁", datetime.date(2019, 5, 1)])
ws.append(["M3", "9787020024759", "边城", "沈从文\r\n著", datetime.date(2003, 11, 20)])
ws["E2"].number_format = "yyyy-mm"
ws["E3"].number_format = 'yyyy"年"m"月"'
ws["E4"].number_format = "yyyy-mm-dd"
wb.save("months-and-line-breaks.xlsx")
PY
# As Excel saves a CSV whose long numbers it showed in General format: the digits are gone.
printf '图书编号,ISBN,书名,作者\r\nE1,9787020002207,红楼梦,曹雪芹\r\nE2,9.78751E+12,史记,司马迁\r\n1.23457E+11,9787020024759,边城,沈从文\r\n' >exponents.csv
# Number formats with literal text, locales, currencies, colours, sections and conditions, written
# by openpyxl and saved again by LibreOffice; LibreOffice's own CSV of the sheet (formats.csv) is
# the text the sheet shows.
dir=$(mktemp -d)
/usr/bin/python3 - "$dir/formats.xlsx" <<'PY'
import sys
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["图书编号", "ISBN", "书名", "作者", "价格"])
rows = [
    (1, '"A"0000', 20, '"¥"#,##0.00'),
    (45, '[$-804]000000', 1234.5, '[$¥-804]#,##0.00'),
    (7, '"BK-"000', 20, '#,##0.00_);[Red](#,##0.00)'),
    (1234567, '000-0000', 5, '"$"#,##0.00'),
    (12, '0000;[Red]-0000', 20.5, '0.0'),
    (3, '[Blue]"No."00', 9.9, '[>=100]0;0.00'),
    (88, '"T"#', 15, '0.00"元"'),
]
for i, (number, nf, price, pf) in enumerate(rows, start=2):
    ws.append([number, "978702000220%d" % i, "书%d" % i, "人", price])
    ws.cell(row=i, column=1).number_format = nf
    ws.cell(row=i, column=5).number_format = pf
wb.save(sys.argv[1])
PY
soffice --headless --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir "$dir/lo" "$dir/formats.xlsx" >/dev/null
soffice --headless --convert-to csv:"Text - txt - csv (StarCalc)":44,34,76,1 --outdir "$dir/lo" "$dir/lo/formats.xlsx" >/dev/null
cp "$dir/lo/formats.xlsx" "$dir/lo/formats.csv" .
rm -r "$dir"
# Fractions, exponents, text, the thousands' scaling comma and grouping: openpyxl writes the
# built-in ones by their numbers (more-formats-openpyxl.xlsx), LibreOffice saves every one by its
# code (more-formats.xlsx), and LibreOffice's CSV of its own file is the text the sheet shows.
dir=$(mktemp -d)
/usr/bin/python3 - "$dir/more-formats.xlsx" <<'PY'
import sys
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["图书编号", "ISBN", "书名", "作者", "价格"])
rows = [
    (1.5, "# ?/?", 20.5, "# ?/?"),
    (12345, "@", 1234.5, "0.00E+00"),
    (12345678, "0,", 20, "@"),
    (12345, "#,##0", 1234567, "0.0,"),
    (0.75, "# ??/??", 1234.5, "#,##0"),
    (123456, "#,##0,", 3.25, "# ?/4"),
    (7, '000;-000;"zero";@', 98765, "#,##0.00,"),
    (12345, "0.00E+00", 0.125, "0.00E+0"),
    (0.333, "# ??/??", 2, "# ?/?"),
    (3.14159, "?/???", 0.000123, "00.00E+00"),
    (2, "# ?/?", 123456, "##0.0E+0"),
]
for i, (number, nf, price, pf) in enumerate(rows, start=2):
    ws.append([number, "97870200023%02d" % i, "书%d" % i, "人", price])
    ws.cell(row=i, column=1).number_format = nf
    ws.cell(row=i, column=5).number_format = pf
wb.save(sys.argv[1])
PY
soffice --headless --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir "$dir/lo" "$dir/more-formats.xlsx" >/dev/null
soffice --headless --convert-to csv:"Text - txt - csv (StarCalc)":44,34,76,1 --outdir "$dir/lo" "$dir/lo/more-formats.xlsx" >/dev/null
cp "$dir/more-formats.xlsx" more-formats-openpyxl.xlsx
cp "$dir/lo/more-formats.xlsx" "$dir/lo/more-formats.csv" .
rm -r "$dir"
# A spacer column without a header (D), a hidden row (3) and trailing rows holding only blanks.
/usr/bin/python3 - <<'PY'
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["图书编号", "ISBN", "书名", None, "作者"])
ws.append(["S1", "9787020002207", "红楼梦", None, "曹雪芹"])
ws.append(["S2", "9787101003048", "史记", None, "司马迁"])
ws.append(["S3", "9787020024759", "边城", None, "沈从文"])
ws.append([" ", None, "  ", None, None])
ws.append([None, " ", None, None, " "])
ws.row_dimensions[3].hidden = True
wb.save("spacers-and-hidden.xlsx")
PY
