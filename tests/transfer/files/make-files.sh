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
