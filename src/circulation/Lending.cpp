/*
 * Carries out the lending and the return of one book against the reader, book and loan tables.
 * Both commands reject empty input, read the three record sets inside a transaction, test them,
 * and then either store their changes and commit or leave a refusal behind. A refusal is shown
 * after the try block, when the transaction has gone out of scope; database failures are caught
 * and reported in notices. The fine question of a return ends its transaction first and opens a
 * second one for the writes.
 */
#include "circulation/Lending.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "core/gdeclar.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "notices/ShowMessage.h"

#include <QTime>

#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPromptTitle = u"系统提示"_s;
const QString kEnterBoth = u"请输入借书证号和所借图书编号"_s;

// The lending rules are kept as 16-bit numbers, but a limit or a period must fit in a byte.
int RuleByte(qint16 value, const QString &what) {
    // Both ends pass: 0 and 255 are returned, -1 and 256 throw. The throw reaches LendBook's
    // DbError handler, so a bad rule ends the loan before anything is written.
    if (value < 0 || value > 255)
        throw DbError(
            u"借阅规则中的%1（%2）超出了 0 到 255 的范围，请在借阅规则中改正。"_s.arg(what).arg(value),
            kRuleOverflowError);
    return value;
}

// A command's answer when it stores nothing, shown once its transaction is over.
struct Refusal {
    QString prompt;
    MessageIcon icon;
};

void Show(const Refusal &refusal) {
    ShowMessage(refusal.prompt, refusal.icon, MessageButtons::Ok, kPromptTitle);
}

// Both commands look up the reader by the typed card and the book by the typed number, and the
// loans by `loanColumn`, all at once: [readers, books, loans].
std::vector<Recordset> CirculationRecords(const ConnectionPtr &conn, const QString &card, const QString &book,
                                          const QString &loanColumn, const QString &loanKey) {
    const Dialect &sql = conn->dialect();
    return OpenRecordsTogether(conn,
                               {{Sql::RowsWhere(sql, Schema::Table::Reader, Schema::Reader::Card), {card}},
                                {Sql::RowsWhere(sql, Schema::Table::Book, Schema::Book::Number), {book}},
                                {Sql::RowsWhere(sql, Schema::Table::Loan, loanColumn), {loanKey}}});
}

// A loan is overdue once its due time lies strictly before the present second; no due time never is.
bool IsOverdue(const Recordset &loans) {
    const std::optional<QDateTime> due = loans.Field(Schema::Loan::DueTime).toDateTime();
    // With a due time of 10:00:00 the loan is still in time at 10:00:00 and overdue at 10:00:01.
    return due && *due < Now();
}

// Drops the time-zone name ('t' fields outside quotes) and the blanks that set it apart.
QString WithoutTimeZone(const QString &format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A doubled quote flips the flag twice and so leaves it as it was. The quote itself is
        // copied, since the result is again a format.
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u't') {
            // For "HH:mm:ss tttt" the blank already copied is removed here and the rest of the run
            // is skipped below, giving "HH:mm:ss".
            while (!out.isEmpty() && out.back() == u' ')
                out.chop(1);
            while (i + 1 < format.size() && format[i + 1] == u't')
                ++i;
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

}  // namespace

QLocale MessageDateLocale(const QLocale &desk) {
    if (desk.language() == QLocale::Chinese)
        return desk;
    return QLocale(QLocale::Chinese, QLocale::China);
}

QString LoanTimeText(const std::optional<QDateTime> &time, const QLocale &locale) {
    if (!time)
        return {};
    QString date = locale.toString(time->date(), QLocale::ShortFormat);
    if (time->time() == QTime(0, 0))
        return date;
    return date + u' ' +
           locale.toString(time->time(), WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

// The checks run in a fixed order and the first that fails gives the message: unknown number,
// limit reached, book already lent, overdue loan. A refusal skips the writes and the commit.
bool LendBook(const QString &card, const QString &book) {
    if (card.isEmpty() || book.isEmpty()) {
        ShowMessage(kEnterBoth, MessageIcon::Information, MessageButtons::Ok, kPromptTitle);
        return false;
    }
    std::optional<Refusal> refusal;
    try {
        const ConnectionPtr conn = OpenLibraryConnection();
        // The loan row, the reader's count and the book's status stand or fall together; the reads
        // travel with them, and nothing is shown before the transaction is over.
        Transaction transaction(conn, Transaction::Sending::Together);
        // The loans are looked up by the card, so they are this reader's and can be searched for
        // overdue ones; the new loan is added through the same record set.
        std::vector<Recordset> sets = CirculationRecords(conn, card, book, Schema::Loan::Reader, card);
        Recordset &readers = sets[0];
        Recordset &books = sets[1];
        Recordset &loans = sets[2];
        if (books.RecordCount() < 1 || readers.RecordCount() < 1) {
            refusal = Refusal{u"错误的图书号或图书证号码"_s, MessageIcon::Stop};
        } else {
            const int rule = readers.Field(Schema::Reader::Identity).toText() == Schema::Identity::Teacher
                                 ? kTeacher
                                 : kStudent;
            const int limit = RuleByte(gdeclar.gMaxBooks[rule], u"最大借书数"_s);
            const int days = RuleByte(gdeclar.gLoanDays[rule], u"借书期限"_s);
            const qint64 held = readers.Field(Schema::Reader::BooksHeld).toInteger();
            // The count is the one before this loan: with a limit of 5, a reader holding 4 passes
            // and ends with 5, while one holding 5 is refused. A limit of 0 already refuses a
            // reader holding 0.
            if (held >= limit) {
                refusal = Refusal{u"已经超过最大借书数 "_s + QString::number(limit) +
                                      u"不能继续借书，请先归还部分图书"_s + CrLf + u"借书没有成功"_s,
                                  MessageIcon::Exclamation};
            } else if (books.Field(Schema::Book::Status).toText() == Schema::Status::Lent) {
                refusal = Refusal{u"图书已经借出"_s, MessageIcon::Information};
            }
            // A refusal set above skips the loop, and the first overdue loan ends it, so an
            // earlier message is not overwritten.
            for (; !refusal && !loans.Eof(); loans.MoveNext()) {
                if (IsOverdue(loans))
                    refusal = Refusal{u"有图书过期，请先归还图书并不交罚款"_s, MessageIcon::Stop};
            }
            if (!refusal) {
                // Taken once, so that the loan and the book carry the same lent time and the due
                // time counts from it: lent on 3 March for 30 days, the book is due on 2 April at
                // the same time of day.
                const QDateTime lent = Now();
                loans.AddNew();
                loans.SetField(Schema::Loan::Book, book);
                loans.SetField(Schema::Loan::LentTime, lent);
                loans.SetField(Schema::Loan::DueTime, lent.addDays(days));
                loans.SetField(Schema::Loan::Reader, card);
                loans.Update();
                readers.SetField(Schema::Reader::BooksHeld, held + 1);
                readers.Update();
                books.SetField(Schema::Book::LentTime, lent);
                books.SetField(Schema::Book::Status, Schema::Status::Lent);
                books.Update();
                transaction.Commit();
            }
        }
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
        return false;
    }
    if (refusal) {
        Show(*refusal);
        return false;
    }
    ShowMessage(u"借阅成功"_s, MessageIcon::Information, MessageButtons::Ok, kPromptTitle);
    return true;
}

bool ReturnBook(const QString &card, const QString &book) {
    if (card.isEmpty() || book.isEmpty()) {
        ShowMessage(kEnterBoth, MessageIcon::Information, MessageButtons::Ok);
        return false;
    }
    std::optional<Refusal> refusal;
    try {
        const ConnectionPtr conn = OpenLibraryConnection();
        // Held in an optional so that it can be ended before the fine question and started anew
        // afterwards.
        std::optional<Transaction> transaction(std::in_place, conn, Transaction::Sending::Together);
        // Unlike lending, this searches the loans by book number, so a loan to another reader is
        // found too and can be refused as a mismatch.
        std::vector<Recordset> sets = CirculationRecords(conn, card, book, Schema::Loan::Book, book);
        Recordset &readers = sets[0];
        Recordset &books = sets[1];
        Recordset &loans = sets[2];
        // Exact comparison against what was typed; a column without a value does not count as different.
        const auto mismatched = [&] {
            const Value loanBook = loans.Field(Schema::Loan::Book);
            const Value borrower = loans.Field(Schema::Loan::Reader);
            return (!loanBook.isNull() && loanBook.toText() != book) ||
                   (!borrower.isNull() && borrower.toText() != card);
        };
        // The counts come first, since mismatched() and IsOverdue read the current loan row.
        if (loans.RecordCount() < 1 || books.RecordCount() < 1 || readers.RecordCount() < 1) {
            refusal = Refusal{u"错误的图书号或图书证号码"_s + u"或图书已归还"_s, MessageIcon::Stop};
        } else if (mismatched()) {
            refusal = Refusal{u"借书者和图书不匹配"_s, MessageIcon::Stop};
        } else {
            if (IsOverdue(loans)) {
                // No transaction is open while the question is; the rows' checks tell a change made
                // meanwhile.
                transaction.reset();
                const QString question =
                    u"所借图书超过规定期限   "_s + u"借书时间："_s +
                    LoanTimeText(loans.Field(Schema::Loan::LentTime).toDateTime()) + u"  还书时间："_s +
                    LoanTimeText(loans.Field(Schema::Loan::DueTime).toDateTime()) + u"是否交了罚金？"_s;
                if (ShowMessage(question, MessageIcon::Exclamation, MessageButtons::YesNo, u"借书逾期!"_s) ==
                    MessageAnswer::No) {
                    ShowMessage(u"罚金未交，还书没有成功!"_s, MessageIcon::Information, MessageButtons::Ok,
                                kPromptTitle);
                    return false;
                }
                transaction.emplace(conn, Transaction::Sending::Together);
            }
            const qint64 held = readers.Field(Schema::Reader::BooksHeld).toInteger();
            // A count of 1 becomes 0; 0 is stored unchanged rather than becoming -1.
            readers.SetField(Schema::Reader::BooksHeld, held > 0 ? held - 1 : held);
            readers.Update();
            books.SetField(Schema::Book::Status, Schema::Status::InLibrary);
            books.Update();
            // The loan row is removed, not marked, so once a book has no loan row left, a further
            // return is refused by the count test above.
            loans.Delete();
            // Commits whichever transaction is open: the first for a loan in time, the second
            // after the fine question.
            transaction->Commit();
        }
    } catch (const DbError &failure) {
        DatabaseFailureNotice(failure);
        return false;
    }
    if (refusal) {
        Show(*refusal);
        return false;
    }
    ShowMessage(u"还书成功"_s);
    return true;
}
