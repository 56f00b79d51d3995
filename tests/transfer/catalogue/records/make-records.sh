#!/bin/sh
# Writes the served records from their line form with YAZ's own yaz-marcdump (run here after
# changing a .line file): CNMARC in GBK, MARC 21 in UTF-8, each named by the ISBN it is served for.
set -e
cd "$(dirname "$0")"
yaz-marcdump -i line -o marc -f utf-8 -t gbk cnmarc-gbk.line >9787020002207.mrc
yaz-marcdump -i line -o marc -f utf-8 -t gbk cnmarc-no-isbn.line >9787101003048.mrc
# Marked Unicode in 100$a, written in GBK all the same.
yaz-marcdump -i line -o marc -f utf-8 -t gbk cnmarc-marked-unicode.line >9787111111115.mrc
yaz-marcdump -i line -o marc -f utf-8 -t gbk cnmarc-no-title.line >9787300123455.mrc
yaz-marcdump -i line -o marc -f utf-8 -t utf-8 marc21-utf8.line >3031234561.mrc
# Behaviours of the server, for an ISBN with no record: never answers, ends mid-answer, refuses.
: >9787200000009.silent
: >9787123456785.cut
: >9787567890121.diag
