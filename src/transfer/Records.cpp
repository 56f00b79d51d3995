/*
 * Answers, for each kind of record, which table, key, columns and Chinese wording belong to it, so
 * that other code need not branch on the kind. Whatever is not Books is treated as Readers, so a
 * third kind would need a change in each function that takes one.
 */
#include "transfer/Records.h"

#include "db/Dialect.h"
#include "db/Schema.h"

// Each entry gives the column, the other labels it goes by, and whether it is required. The lists
// are static, so the returned reference stays good after the call.
const std::vector<ImportColumn> &ImportColumns(RecordKind kind) {
    static const std::vector<ImportColumn> books{
        {Schema::Book::Number, {}, true},
        {Schema::Book::Isbn, {QStringLiteral("ISBN号")}, true},
        {Schema::Book::StockedTime, {QStringLiteral("进货时间")}, false},
        {Schema::Book::Title, {}, true},
        {Schema::Book::Author, {}, true},
        {Schema::Book::Publisher, {}, false},
        {Schema::Book::PublishedDate, {QStringLiteral("出版时间")}, false},
        {Schema::Book::Category, {}, false},
        {Schema::Book::Price, {}, false},
        {Schema::Book::Copies, {}, false},
    };
    static const std::vector<ImportColumn> readers{
        {Schema::Reader::Card, {}, true},  {Schema::Reader::Name, {}, true},
        {Schema::Reader::Sex, {}, false},  {Schema::Reader::Identity, {}, false},
        {Schema::Reader::Class, {}, true},
    };
    return kind == RecordKind::Books ? books : readers;
}

QStringList ProgramColumns(RecordKind kind) {
    if (kind == RecordKind::Books)
        return {Schema::Book::Status, Schema::Book::LentTime};
    return {Schema::Reader::BooksHeld};
}

QString TableOf(RecordKind kind) {
    return kind == RecordKind::Books ? Schema::Table::Book : Schema::Table::Reader;
}

QString KeyColumn(RecordKind kind) {
    return kind == RecordKind::Books ? Schema::Book::Number : Schema::Reader::Card;
}

QString CountedNoun(RecordKind kind) {
    return kind == RecordKind::Books ? QStringLiteral("本图书") : QStringLiteral("位读者");
}

QString KindName(RecordKind kind) {
    return kind == RecordKind::Books ? QStringLiteral("图书") : QStringLiteral("读者");
}

// Two keys are the same to the store when their folded forms are equal.
QString FoldKey(const QString &key) {
    return FoldedAZ(key);
}
