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
