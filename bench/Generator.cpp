/*
 * Builds a benchmark library by letting the admin program create the file and then writing
 * invented rows straight into it through SQLite. Books and readers are first made in memory; the
 * loans are then drawn over them and change both, so they must be settled before the first row is
 * written. That keeps the three tables in agreement: a lent book's status, its reader's count and
 * its loan row come from the same step. The random draws start from a fixed seed and repeat from
 * run to run, while lending times are counted back from the current moment.
 */
#include "Generator.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

// A book number starts with its shelf's code in the Chinese library classification.
struct Shelf {
    const char *code;
    const char *category;
};
// Shelves are drawn evenly, so a category listed more than once gets more books: 文学 stands on 3 of
// the 25. The codes must stay distinct, because each shelf numbers its books from 1 and only the
// code keeps those numbers apart.
const Shelf kShelves[] = {
    {"I247", "文学"}, {"I246", "文学"}, {"I207", "文学"}, {"I712", "外国文学"}, {"I561", "外国文学"},
    {"K204", "历史"}, {"K207", "历史"}, {"K92", "地理"},  {"O13", "数学"},      {"O4", "物理"},
    {"O6", "化学"},   {"Q95", "生物"},  {"P1", "天文"},   {"TP312", "计算机"},  {"TP311", "计算机"},
    {"G624", "教育"}, {"G633", "教育"}, {"H31", "外语"},  {"J2", "艺术"},       {"J6", "音乐"},
    {"Z228", "科普"}, {"B84", "心理"},  {"F0", "经济"},   {"R1", "医学"},       {"S6", "农业"},
};

// A title is one part from each of the four lists, 20 * 50 * 50 * 20 or a million combinations.
// The empty first entry here and in kEditions lets a title go without that part.
const char *const kQualifiers[] = {"",     "新编", "图解", "趣味",       "简明",       "实用",      "少年",
                                   "彩绘", "话说", "漫画", "大众",       "通俗",       "经典",      "走进",
                                   "探索", "揭秘", "精编", "写给孩子的", "给青少年的", "一本书读懂"};
const char *const kTopics[] = {
    "中国", "世界",     "现代", "古代", "数学",   "物理", "化学",     "生物", "地理", "历史",
    "文学", "艺术",     "音乐", "美术", "科学",   "自然", "宇宙",     "海洋", "森林", "城市",
    "乡村", "经济",     "哲学", "心理", "计算机", "编程", "人工智能", "天文", "植物", "动物",
    "汉字", "诗词",     "成语", "英语", "唐宋",   "明清", "民间",     "童话", "神话", "长江",
    "黄河", "丝绸之路", "敦煌", "故宫", "昆虫",   "恐龙", "气象",     "地球", "航天", "机器人"};
const char *const kForms[] = {"故事", "简史", "概论", "入门", "探秘",   "百科", "趣谈",   "读本", "精选",
                              "名篇", "导论", "原理", "基础", "教程",   "手册", "漫谈",   "随笔", "传奇",
                              "图鉴", "大全", "通识", "十讲", "问答",   "之旅", "奥秘",   "画册", "笔记",
                              "选读", "讲义", "演义", "史话", "散文集", "诗选", "小说选", "研究", "纵横",
                              "千问", "拾趣", "博览", "小史", "辞典",   "图说", "课堂",   "实验", "观察",
                              "游记", "大观", "新论", "札记", "家书"};
const char *const kEditions[] = {"",           "（上册）",   "（下册）",   "（第2版）",  "（第3版）",
                                 "（第4版）",  "（第5版）",  "（修订版）", "（插图本）", "（精装本）",
                                 "（青少版）", "（彩图版）", "（全集）",   "（卷一）",   "（卷二）",
                                 "（卷三）",   "（注释本）", "（典藏版）", "（普及本）", "（双语版）"};
const char *const kPublishers[] = {"人民文学出版社",
                                   "高等教育出版社",
                                   "人民教育出版社",
                                   "中华书局",
                                   "商务印书馆",
                                   "清华大学出版社",
                                   "北京大学出版社",
                                   "人民邮电出版社",
                                   "上海译文出版社",
                                   "译林出版社",
                                   "作家出版社",
                                   "中信出版社",
                                   "科学出版社",
                                   "少年儿童出版社",
                                   "外语教学与研究出版社",
                                   "上海教育出版社",
                                   "湖南科学技术出版社",
                                   "人民美术出版社",
                                   "生活·读书·新知三联书店",
                                   "北京十月文艺出版社",
                                   "机械工业出版社",
                                   "电子工业出版社",
                                   "化学工业出版社",
                                   "浙江少年儿童出版社",
                                   "二十一世纪出版社"};
const char *const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵",   "吴",  "周", "徐",
                                 "孙", "马", "朱", "胡", "郭", "何", "高", "林",   "罗",  "郑", "梁",
                                 "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹",   "彭",  "曾", "肖",
                                 "田", "董", "袁", "潘", "于", "蒋", "蔡", "欧阳", "司马"};
const char *const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳",
                              "杰", "娟", "涛", "明", "超", "秀", "霞", "平", "刚", "桂", "英", "华",
                              "文", "建", "国", "志", "红", "玉", "晓", "婷", "欣", "宇", "浩", "然",
                              "子", "涵", "梓", "轩", "雨", "萱", "思", "博", "嘉", "怡", "佳", "琪",
                              "俊", "凯", "鹏", "飞", "海", "波", "宁", "辉", "峰", "亮", "晨", "阳"};
// The order matters: MakeReaders uses the grade's index, taking 0 to 2 for card letter C and 3 to
// 5 for G.
const char *const kGrades[] = {"初一", "初二", "初三", "高一", "高二", "高三"};
const char *const kTeacherGroups[] = {"语文组", "数学组", "英语组", "物理组",     "化学组", "生物组",
                                      "历史组", "地理组", "政治组", "信息技术组", "体育组", "艺术组"};

// Takes the array by reference so that its length is deduced, and a list can grow without a count
// to update. Each draw moves the shared generator on, so an added or removed call changes
// everything drawn after it.
template <typename T, std::size_t N>
const T &Pick(std::mt19937 &random, const T (&list)[N]) {
    return list[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

// Both ends are included, and low must not exceed high.
int Uniform(std::mt19937 &random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// The arguments pass through C varargs, so text has to be a const char *, not a std::string.
// Anything beyond 127 bytes is cut off without an error.
std::string Format(const char *format, auto... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

std::string PersonName(std::mt19937 &random) {
    std::string name = Pick(random, kSurnames);
    name += Pick(random, kGiven);
    // Seven names in ten get a second given character.
    if (Uniform(random, 0, 9) < 7)
        name += Pick(random, kGiven);
    return name;
}

// Makes a number with a valid ISBN-13 check digit. If the eight drawn digits are all 1, the
// weighted sum is 21 + 3 * 18 = 75, the check digit is 5 and the text reads 978-7-111-11111-5.
std::string Isbn(std::mt19937 &random) {
    std::array<int, 13> digits{9, 7, 8, 7};
    for (int i = 4; i < 12; ++i)
        digits[std::size_t(i)] = Uniform(random, 0, 9);
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += digits[std::size_t(i)] * (i % 2 ? 3 : 1);
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten.
    digits[12] = (10 - sum % 10) % 10;
    std::string text = "978-7-";
    for (int i = 4; i < 13; ++i) {
        if (i == 7 || i == 12)
            text += '-';
        text += char('0' + digits[std::size_t(i)]);
    }
    return text;
}

// The fields have a fixed width and run from year to second, so these texts sort in time order.
std::string StoreTime(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

class Database {
  public:
    explicit Database(const QString &file) {
        // Without the create flag a missing file is an error here, instead of becoming a new
        // database with no tables.
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("open");
        // Only this connection skips the syncs; the file itself stays as the program made it.
        exec("PRAGMA synchronous = OFF");
    }
    ~Database() { sqlite3_close_v2(db_); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void exec(const char *sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    // Reads the connection's latest error, so it must be called before another SQLite call on the
    // same connection replaces the message.
    [[noreturn]] void fail(const std::string &what) const {
        throw std::runtime_error("generator: " + what + ": " + sqlite3_errmsg(db_));
    }
    sqlite3 *handle() const { return db_; }

  private:
    sqlite3 *db_ = nullptr;
};

// One prepared INSERT, reused for every row.
class Insert {
  public:
    // Keeps a reference to the database, which must therefore outlive the statement.
    Insert(Database &db, const char *sql) : db_(db) {
        if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK)
            db.fail(sql);
    }
    ~Insert() { sqlite3_finalize(stmt_); }
    Insert(const Insert &) = delete;
    Insert &operator=(const Insert &) = delete;

    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so value may be gone
    // by the time run() is called. The setters return the object so that a row can be bound in one
    // chain.
    Insert &text(int index, const std::string &value) {
        sqlite3_bind_text(stmt_, index, value.data(), int(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Insert &null(int index) {
        sqlite3_bind_null(stmt_, index);
        return *this;
    }
    Insert &integer(int index, qint64 value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // A statement must be reset before it can be bound again, and the reset alone would keep the
    // old values. Clearing them makes a parameter left out of the next row NULL rather than a
    // leftover from this one.
    void run() {
        if (sqlite3_step(stmt_) != SQLITE_DONE)
            db_.fail("insert");
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    Database &db_;
    sqlite3_stmt *stmt_ = nullptr;
};

struct Book {
    std::string number, isbn, stocked, title, author, publisher, published, category, price;
    std::string lentAt;  // empty: never lent
    // On loan at this moment. A copy with lentAt set and this false was lent once and is back.
    bool out = false;
};

struct Reader {
    std::string card, name, sex, identity, className;
    // Stays 0 until GenerateLibrary hands out the loans.
    int books = 0;
};

// Returns exactly count copies, not titles: the last title loses the copies that would go beyond
// it.
std::vector<Book> MakeBooks(std::mt19937 &random, int count) {
    std::vector<Book> books;
    books.reserve(std::size_t(count));
    std::vector<int> counters(std::size(kShelves), 0);
    const QDateTime now = QDateTime::currentDateTime();
    while (int(books.size()) < count) {
        // One title is one to three copies on the same shelf, numbered one after another.
        const std::size_t shelf = std::size_t(Uniform(random, 0, int(std::size(kShelves)) - 1));
        Book b;
        b.isbn = Isbn(random);
        b.title = std::string(Pick(random, kQualifiers)) + Pick(random, kTopics) + Pick(random, kForms) +
                  Pick(random, kEditions);
        b.author = PersonName(random);
        if (Uniform(random, 0, 9) == 0)
            b.author += "，" + PersonName(random);
        // One title in 50 has no publisher, and below one in 30 has no publication date, so the
        // library also holds empty fields.
        b.publisher = Uniform(random, 0, 49) ? Pick(random, kPublishers) : "";
        const int year = Uniform(random, 1980, 2024);
        b.published = Uniform(random, 0, 29) ? Format("%04d-%02d", year, Uniform(random, 1, 12)) : "";
        b.category = kShelves[shelf].category;
        // The cents go in steps of five: draws of 36 and 7 give 36.35.
        b.price = Format("%d.%02d", Uniform(random, 8, 168), Uniform(random, 0, 19) * 5);
        // The larger year wins, so a book isn't stocked in a year before it was published: 1990
        // with a draw of 2010 gives 2010, 2022 with the same draw stays 2022. Days stop at 28 to
        // be valid in February too.
        b.stocked = Format("%04d-%02d-%02d", std::max(year, Uniform(random, 2005, 2024)),
                           Uniform(random, 1, 12), Uniform(random, 1, 28));
        const int copies = Uniform(random, 1, 3);
        for (int c = 0; c < copies && int(books.size()) < count; ++c) {
            // Copies share everything but the number and the lending history. The third copy on
            // shelf I247 becomes I247-000003.
            Book copy = b;
            copy.number = Format("%s-%06d", kShelves[shelf].code, ++counters[shelf]);
            // Three copies in ten have been lent before, at least 50 days ago. That is older than
            // the 45 days from which current loans are drawn, and a current loan later overwrites
            // it.
            if (Uniform(random, 0, 9) < 3)
                copy.lentAt = StoreTime(
                    now.addSecs(-qint64(Uniform(random, 50, 700)) * 86400 - Uniform(random, 0, 86399)));
            books.push_back(std::move(copy));
        }
    }
    return books;
}

std::vector<Reader> MakeReaders(std::mt19937 &random, int count) {
    std::vector<Reader> readers;
    readers.reserve(std::size_t(count));
    // One reader in twenty, and at least one; the loop's second test keeps a count of 0 from
    // getting a teacher.
    const int teachers = std::max(1, count / 20);
    for (int t = 0; t < teachers && int(readers.size()) < count; ++t) {
        readers.push_back({Format("T%04d", t + 1), PersonName(random), Uniform(random, 0, 1) ? "男" : "女",
                           "教师", Pick(random, kTeacherGroups)});
    }
    // Students get their card by school, entry year, class and seat: G2024 03 17 is seat 17 of
    // class 3 of the senior school's 2024 intake.
    const int students = count - int(readers.size());
    // Rounded up, so that s / perGrade stays within the six grades. For 20000 readers there are
    // 19000 students and 3167 to a grade. With no students this may be 0, but then the loop that
    // divides by it doesn't run.
    const int perGrade = (students + 5) / 6;
    const int perClass = 45;
    for (int s = 0; s < students; ++s) {
        // With 3167 to a grade, student 9601 falls in grade 3 at place 100: class 100 / 45 + 1 =
        // 3, seat 11, card G20240311.
        const int grade = s / perGrade;
        const int inGrade = s % perGrade;
        const int classNumber = inGrade / perClass + 1;
        const int seat = inGrade % perClass + 1;
        // Each school has three years, so its third grade entered two years before its first: 初三
        // and 高三 both get 2022.
        const int entryYear = 2024 - grade % 3;
        readers.push_back({Format("%c%d%02d%02d", grade < 3 ? 'C' : 'G', entryYear, classNumber, seat),
                           PersonName(random), Uniform(random, 0, 1) ? "男" : "女", "学生",
                           Format("%s(%d)班", kGrades[grade], classNumber)});
    }
    return readers;
}

void RunLibraryAdmin(const QString &directory, const QString &libraryAdmin) {
    QProcess admin;
    admin.start(libraryAdmin, {QStringLiteral("create"), directory});
    if (!admin.waitForStarted())
        throw std::runtime_error("generator: cannot start " + libraryAdmin.toStdString());
    admin.write("bench-password\n");
    // Ends the program's input after the one line, so a further read meets the end instead of
    // waiting.
    admin.closeWriteChannel();
    // A crash is tested before the exit code, which means nothing unless the program ended
    // normally.
    if (!admin.waitForFinished(60000) || admin.exitStatus() != QProcess::NormalExit || admin.exitCode() != 0)
        throw std::runtime_error("generator: library-admin create failed: " +
                                 admin.readAllStandardError().toStdString());
}

}  // namespace

void GenerateLibrary(const QString &directory, const LibrarySize &size, const QString &libraryAdmin) {
    RunLibraryAdmin(directory, libraryAdmin);

    // A fixed seed, so that runs of the same size work on the same titles, names and choice of
    // loans.
    std::mt19937 random(20240901u);
    std::vector<Book> books = MakeBooks(random, size.books);
    std::vector<Reader> readers = MakeReaders(random, size.readers);

    struct Loan {
        // Positions in books and readers, so neither vector may be reordered before the loan rows
        // are written.
        std::size_t book, reader;
        std::string lent, due;
    };
    std::vector<Loan> loans;
    std::vector<std::size_t> order(books.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Walking a shuffled list of positions picks books at random without lending one twice.
    std::shuffle(order.begin(), order.end(), random);
    const QDateTime now = QDateTime::currentDateTime();
    // Loans of the last 45 days under the default rules (10/60 days for teachers, 5/30 for
    // students): about a third of the students' loans are overdue.
    for (std::size_t i = 0; i < order.size() && int(loans.size()) < size.loans && !readers.empty(); ++i) {
        const std::size_t r = std::size_t(Uniform(random, 0, int(readers.size()) - 1));
        Reader &reader = readers[r];
        const bool teacher = reader.identity == "教师";
        // The reader is full; this book is passed over as well and the next one gets a new draw.
        // Small libraries can thus end with fewer loans than asked for.
        if (reader.books >= (teacher ? 10 : 5))
            continue;
        // A student's book lent 40 days ago was due 10 days ago, while a teacher's has 20 days
        // left.
        const QDateTime lent = now.addSecs(-qint64(Uniform(random, 0, 45 * 86400)));
        Book &book = books[order[i]];
        book.out = true;
        book.lentAt = StoreTime(lent);
        ++reader.books;
        loans.push_back({order[i], r, book.lentAt, StoreTime(lent.addDays(teacher ? 60 : 30))});
    }

    Database db(QDir(directory).filePath(QStringLiteral("libary.mdb")));
    // Takes the write lock at once and makes the whole load one transaction, which is far quicker
    // than one for each row. If an insert throws, closing the connection rolls everything back.
    db.exec("BEGIN IMMEDIATE");
    {
        // Each insert has a block of its own, so its statement is finalized before the COMMIT.
        Insert insert(
            db,
            "INSERT INTO book (图书编号, ISBN, 入库时间, 书名, 作者, 出版社, 出版日期, 分类, 价格, 册数, "
            "状况, 被借阅时间) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
        for (const Book &b : books) {
            insert.text(1, b.number).text(2, b.isbn).text(3, b.stocked).text(4, b.title).text(5, b.author);
            insert.text(6, b.publisher)
                .text(7, b.published)
                .text(8, b.category)
                .text(9, b.price)
                .text(10, "1");
            insert.text(11, b.out ? "借出" : "在馆");
            // A book that was never lent gets NULL here, not an empty text.
            if (b.lentAt.empty())
                insert.null(12);
            else
                insert.text(12, b.lentAt);
            insert.run();
        }
    }
    {
        Insert insert(db,
                      "INSERT INTO reader (借书证号, 姓名, 性别, 身份, 班级, 借书数) VALUES (?,?,?,?,?,?)");
        for (const Reader &r : readers) {
            insert.text(1, r.card).text(2, r.name).text(3, r.sex).text(4, r.identity).text(5, r.className);
            // The count equals this reader's rows in lendbook, as both were made by the same loop.
            insert.integer(6, r.books).run();
        }
    }
    {
        Insert insert(db, "INSERT INTO lendbook (图书编号, 借书时间, 还书时间, 借书者) VALUES (?,?,?,?)");
        for (const Loan &l : loans)
            insert.text(1, books[l.book].number)
                .text(2, l.lent)
                .text(3, l.due)
                .text(4, readers[l.reader].card)
                .run();
    }
    db.exec("COMMIT");
}

}  // namespace bench
