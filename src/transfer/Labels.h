#pragma once
// Barcode labels for the books and cards for the readers, as A4 PDF sheets. The barcodes (Code 128,
// or a QR code for a number that is not ASCII) come from Zint and are drawn as vector bars. Needs
// a QGuiApplication (fonts); draws on no screen.

#include "db/Store.h"
#include "transfer/OutputFile.h"

#include <QDate>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// A sheet of self-adhesive labels, in millimetres.
struct LabelSheet {
    QString name;  // as --sheet names it: "3x8"
    int columns = 0, rows = 0;
    double width = 0, height = 0;  // one label
    double left = 0, top = 0;      // the first label's corner on the page
    double gapX = 0, gapY = 0;     // between labels
};
// The sheets offered, the common 3 × 8 of 70 × 37 mm first.
const std::vector<LabelSheet> &LabelSheets();
std::optional<LabelSheet> LabelSheetNamed(const QString &name);

struct BookLabel {
    QString number, title;
};
struct ReaderCard {
    QString card, name, className, identity;
};

// Which books get labels: all, a range of numbers, those stocked since a day, or a list.
struct BookSelection {
    QString from, to;  // both or neither
    std::optional<QDate> addedSince;
    std::optional<QStringList> numbers;
};

struct LabelsWritten {
    int labels = 0;
    int pages = 0;
    int qrCodes = 0;       // numbers that Code 128 cannot hold
    int longNumbers = 0;   // numbers whose bars would be narrower than kNarrowestBar: QR codes too
    bool stopped = false;  // the progress said to stop: nothing was put in place
};

// The narrowest bar a label's barcode may have, in millimetres: a common scanner reads no
// narrower at a distance, nor does a laser printer print one true.
inline constexpr double kNarrowestBar = 0.25;
// How close to the page's edges ink may go, in millimetres: laser printers print no closer.
inline constexpr double kInkMargin = 5;

// Told how far the sheets have come; returns whether to go on.
using LabelsProgress = std::function<bool(qint64 done, qint64 total)>;

// Books in the order of their numbers (a list keeps its own order); numbers of the list that the
// library does not hold go into `unknown`. Throws DbError.
std::vector<BookLabel> ReadBookLabels(const ConnectionPtr &conn, const BookSelection &selection,
                                      QStringList &unknown);
// Readers by class, then card number; an empty class means every reader. Throws DbError.
std::vector<ReaderCard> ReadReaderCards(const ConnectionPtr &conn, const QString &className);

// Writes the labels from place `startAt` (counted from 1) of the first sheet on, and puts the PDF
// in place. Throws TransferError when it cannot be written. Stopped by the progress, it leaves `out`
// unnamed (so does WriteReaderCards).
LabelsWritten WriteBookLabels(const std::vector<BookLabel> &labels, const LabelSheet &sheet, int startAt,
                              OutputFile &out, const LabelsProgress &progress = {});
// Ten cards of 85.6 × 54 mm to an A4 page, with cut marks.
LabelsWritten WriteReaderCards(const std::vector<ReaderCard> &cards, OutputFile &out,
                               const LabelsProgress &progress = {});

// The first page of those labels or cards painted into `page` (an A4 page, portrait, of any width)
// by the drawing that writes the PDF: the window's preview. Returns how many are on it.
int PaintBookLabelsPreview(const std::vector<BookLabel> &labels, const LabelSheet &sheet, int startAt,
                           QImage &page);
int PaintReaderCardsPreview(const std::vector<ReaderCard> &cards, QImage &page);

// Numbers in a person's order: "I242-9" before "I242-10", letter case ignored as the store does.
bool NaturalLess(const QString &a, const QString &b);

// Whether Code 128 can hold the text (printable ASCII); otherwise it goes into a QR code.
bool FitsCode128(const QString &text);
