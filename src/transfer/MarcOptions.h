#pragma once
// What the user may say of a MARC file that its records do not.

#include <QChar>
#include <QString>

enum class MarcFormat { Automatic, Cnmarc, Marc21 };
enum class MarcCharset { Automatic, Utf8, Gb18030, Marc8 };

struct MarcOptions {
    MarcFormat format = MarcFormat::Automatic;
    MarcCharset charset = MarcCharset::Automatic;
    // Where the supplier puts its barcode numbers ("905" and 'b'); empty: numbers are made.
    QString numberTag;
    QChar numberCode;

    // Whether the user said the file is MARC.
    bool named() const {
        return format != MarcFormat::Automatic || !numberTag.isEmpty() || charset == MarcCharset::Marc8;
    }
};
