#pragma once
// Qt's PDF writer's text layer mended after the writing, so that text copied or searched in the
// program's PDFs holds the characters painted.

#include <QByteArray>
#include <QFont>
#include <QSet>
#include <QString>

#include <vector>

// The ideographs painted in `font`'s family, not the radicals that share their glyphs.
void MapPdfTextToIdeographs(QByteArray &pdf, const QFont &font);

// The characters beyond U+FFFF in the texts, each once, in the order first met.
void CollectBeyondBmp(const QString &text, std::vector<char32_t> &characters, QSet<char32_t> &seen);
// The characters drawn first, before anything else, in the regular and the bold CJK font: their
// glyphs 1…n are given those characters in the text maps.
void AddCharactersBeyondBmp(QByteArray &pdf, const std::vector<char32_t> &characters);
