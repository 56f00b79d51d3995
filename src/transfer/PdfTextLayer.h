#pragma once
// Qt's PDF writer's text layer mended after the writing, so that text copied or searched in the
// program's PDFs holds the characters painted.

#include <QByteArray>
#include <QFont>
#include <QPainter>
#include <QSet>
#include <QString>

#include <vector>

// The ideographs painted in `font`'s family, not the radicals that share their glyphs.
void MapPdfTextToIdeographs(QByteArray &pdf, const QFont &font);

// The characters beyond U+FFFF in the texts, each once, in the order first met.
void CollectBeyondBmp(const QString &text, std::vector<char32_t> &characters, QSet<char32_t> &seen);
// Qt's PDF writer tells the text of a glyph only by a code point below U+10000, so "𠮷田一"
// would read "田一". Each font numbers its glyphs in the order they are first drawn: drawn first,
// off the page, in `regular` and `bold` (the PDF's two faces), the characters beyond that plane
// take the numbers 1, 2, … in both, and AddCharactersBeyondBmp() tells the file which is which.
// Those a face lacks are left out (another font draws them); returns those drawn.
std::vector<char32_t> DrawBeyondBmpFirst(QPainter &painter, const std::vector<char32_t> &characters,
                                         const QFont &regular, const QFont &bold);
// The characters drawn first, before anything else, in the regular and the bold CJK font: their
// glyphs 1…n are given those characters in the text maps.
void AddCharactersBeyondBmp(QByteArray &pdf, const std::vector<char32_t> &characters);
