#pragma once
// Asks union catalogues for a book's record by its ISBN, over Z39.50 or SRU, through YAZ's ZOOM
// client. Each target keeps one connection, asked one question at a time.

#include "transfer/MarcReader.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct FetchTarget {
    enum class Protocol { Z3950, Sru };
    Protocol protocol = Protocol::Z3950;
    QString text;    // as the operator wrote it, for the lines
    QString key;     // the same without its options: what an account file names
    QString host;    // ZOOM's form: "tcp:HOST:PORT/DATABASE" or "http://HOST:PORT/PATH"
    QString syntax;  // the record syntax asked for ("unimarc", "usmarc"); empty: the target's own
    MarcCharset charset = MarcCharset::Automatic;  // what the target says its records are in
    int timeoutSeconds = 10;
    QString user, password;
};

// "z3950:HOST:PORT/DATABASE" or "sru:http://HOST:PORT/PATH", each with an optional
// "?syntax=unimarc|usmarc&charset=…&timeout=SECONDS". Nothing, with `why` said, for anything else.
std::optional<FetchTarget> ParseFetchTarget(const QString &text, QString &why);

// Reads "TARGET USER PASSWORD" lines (TARGET without its options; "#" begins a comment) into the
// targets they name. The file must be its owner's alone; false with `why` said otherwise.
bool ReadTargetAccounts(const QString &path, std::vector<FetchTarget> &targets, QString &why);

// The ISBN's digits (and check letter) without hyphens or blanks; empty when it is not a valid
// ISBN-10 or ISBN-13.
QString IsbnDigits(const QString &text);

struct TargetAnswer {
    enum class Kind {
        Record,      // `record` holds it as the target sent it (ISO 2709 or MARCXML)
        NotFound,    // the target has none
        Diagnostic,  // the target refused the question; `text` says why
        Failure,     // no answer: unreachable, refused, timed out, cut off; `text` says which
    };
    Kind kind = Kind::NotFound;
    QByteArray record;
    QString text;
};

class RecordFetcher {
  public:
    explicit RecordFetcher(std::vector<FetchTarget> targets);
    ~RecordFetcher();
    RecordFetcher(const RecordFetcher &) = delete;
    RecordFetcher &operator=(const RecordFetcher &) = delete;

    const std::vector<FetchTarget> &targets() const { return targets_; }
    // The first record the target holds for the ISBN (its digits). A target that could not be
    // reached, or timed out several times in a row, is not asked again.
    TargetAnswer ask(std::size_t target, const QString &isbn);

  private:
    struct Link;
    std::vector<FetchTarget> targets_;
    std::vector<std::unique_ptr<Link>> links_;
};
