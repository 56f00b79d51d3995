// library-admin's usage text: the short form of its manual page, whose synopsis it repeats line
// for line (the package's check compares the two). The command syntax stays as typed; the words
// around it are Chinese.

#include "setup/Usage.h"

#include "db/Errors.h"
#include "setup/BuildInfo.h"
#include "transfer/TransferError.h"

#include <iostream>

// Builds the text in two parts, synopsis and then descriptions, adding the pieces that the build's
// features allow. CommandUsage depends on the layout: the synopsis ends at the first empty line,
// and each form of a command fills one line of the text, however many source literals it is split
// over. A line break inside a form would cut off its end in the usage errors.
QString UsageTextFor(const AdminFeatures &features) {
    QString text = QStringLiteral(
        "用法：library-admin create [--demo] [--password-file FILE] LIBRARY\n"
        "      library-admin check LIBRARY|BACKUP\n"
        "      library-admin backup LIBRARY DEST\n"
        "      library-admin restore BACKUP DIR\n"
        "      library-admin move DIR --server SERVICE\n"
        "      library-admin move --server SERVICE DIR\n"
        "      library-admin password LIBRARY NAME\n"
        "      library-admin upgrade --server SERVICE\n"
        "      library-admin web-catalogue --server SERVICE\n"
        "      library-admin import books|readers FILE LIBRARY [--check] [--skip-bad] [--encoding "
        "utf-8|gb18030]\n"
        "      library-admin export books|readers|loans|overdue LIBRARY [FILE] [--encoding utf-8|gb18030]\n"
        "      library-admin report LIBRARY FILE.pdf\n");
    // These forms have to be added here, ahead of the empty line that closes the synopsis, or
    // CommandUsage would not find them. Import then has two lines, and a usage error for import
    // shows both.
    if (features.catalogue)
        text += QStringLiteral(
            "      library-admin import books FILE.mrc|FILE.xml LIBRARY [--check] [--skip-bad] "
            "[--marc cnmarc|marc21] [--encoding utf-8|gb18030|marc-8] [--number-from TAGCODE]\n"
            "      library-admin labels books LIBRARY FILE.pdf [--from NUMBER --to NUMBER] "
            "[--added-since YYYY-MM-DD] [--numbers FILE] [--sheet 3x8|3x7|2x7|4x10] [--start-at N]\n"
            "      library-admin labels readers LIBRARY FILE.pdf [--class CLASS]\n"
            "      library-admin stocktake LIBRARY SCANS... [--report FILE.pdf|FILE.xlsx|FILE.csv]\n"
            "      library-admin fetch LIBRARY --target TARGET... [--accounts FILE] [--from FILE] "
            "[--check|--show] "
            "[--skip-bad] [ISBN[=NUMBER]...]\n");
    // The empty line after --version is the one that ends the synopsis.
    text += QStringLiteral(
        "      library-admin --help|-h\n"
        "      library-admin --version\n"
        "\n"
        "LIBRARY 是一个目录 DIR（其中的 libary.mdb，或它的 library.ini 指定的服务器），\n"
        "或者 --server SERVICE（libpq 的服务名）。\n"
        "\n"
        "  create      建立新的图书馆和管理员帐号 administrator，密码从标准输入读取（在终端上输入两次）；\n"
        "              已有的文件决不覆盖；建在服务器的空数据库里时，建立图书馆的角色，列出它们在 "
        "pg_hba.conf 里的一行\n"
        "  --demo      另外放进一些示范的图书和读者，并建立普通操作员帐号 staff\n"
        "  --password-file\n"
        "              从文件 FILE 的第一行读取管理员的密码，读完即删除这个文件（安装程序使用；\n"
        "              文件只能由建立它的用户读取）\n"
        "  check       检查文件是否完好、读者的借书数、图书的状况与借阅记录是否一致、有没有指向\n"
        "              不存在的图书或读者的借阅记录；逐条列出问题；也可以检查一个备份文件 BACKUP\n"
        "  backup      图书馆文件：经过核对的副本，程序正在使用时也可以（DEST 是新文件，或者放\n"
        "              libary.mdb 的目录）；服务器：用 pg_dump -Fc 备份到 DEST，DEST 以 .mdb 结尾时\n"
        "              备份成图书馆文件\n"
        "  restore     把检查过的备份文件恢复为目录 DIR 的图书馆；有借还书程序打开着图书馆时拒绝；\n"
        "              原来的图书馆保留为 libary.mdb.before-restore-日期\n"
        "  move        把图书馆从文件搬到服务器上（服务器的数据库必须是空的），或者搬回来\n"
        "  password    设定帐号的密码，从标准输入读取两次（在终端上输入两次）；搬到服务器上的\n"
        "              图书馆的帐号在设定之前没有密码\n"
        "  upgrade     各台电脑共用一个角色的服务器图书馆：为每个帐号建立自己的角色，收回共用角色的权限\n"
        "  web-catalogue  服务器上的图书馆：建立书目查询（library-catalogue）的组，它只能读取图书和\n"
        "              应还日期；并说明怎样给书目查询一个自己的登录角色\n");
    // The two variants differ only in naming .xls. Both stop in the middle of a sentence, which
    // the next piece finishes, so a change to either end must still read on.
    text += features.xls ? QStringLiteral(
                               "  import      从 CSV、.xlsx 或 .xls "
                               "文件导入图书或读者，第一行（标题之下）是列名；有一行有问题时\n")
                         : QStringLiteral(
                               "  import      从 CSV 或 .xlsx "
                               "文件导入图书或读者，第一行（标题之下）是列名；有一行有问题时\n");
    text += QStringLiteral(
        "              什么也不写入，并列出每个问题\n"
        "  --check     只检查文件\n"
        "  --skip-bad  写入没有问题的行，列出有问题的行\n"
        "  --encoding  CSV 文件的编码（不写时自动判断）\n"
        "  export      导出为 CSV（带字节顺序标记的 UTF-8）到标准输出或文件 FILE.csv，或者导出为\n"
        "              Excel 工作簿 FILE.xlsx；overdue：按班级、再按姓名排列\n"
        "  report      可以打印的 A4 PDF 报告：各项数量、各班超期未还的图书、按类别统计的馆藏\n");
    // Describes the forms added to the synopsis under the same condition; the two blocks have to
    // be kept in step.
    if (features.catalogue)
        text += QStringLiteral(
            "  import FILE.mrc|FILE.xml  MARC 书目记录（ISO 2709 或 MARCXML，CNMARC 或 MARC 21）导入为图书\n"
            "  --marc      记录的格式（否则由记录本身判断）\n"
            "  --number-from  图书编号所在的字段和子字段，如 905b（否则按分类号和流水号编号，如 I242-001）\n"
            "  labels      A4 的条码标签（books：图书编号的 Code 128 "
            "条码和书名）或借书证（readers：每页十张）\n"
            "  --from --to --added-since --numbers  只印这个范围、这天以后入库的或文件里列出的图书\n"
            "  --sheet     标签纸：3x8（70 × 37 毫米，默认）、3x7、2x7、4x10\n"
            "  --start-at  从用过一部分的标签纸的第 N 张开始\n"
            "  --class     只印这个班级的借书证\n"
            "  stocktake   盘点：扫描枪录下的图书编号文件（SCANS）对照书目，列出缺少的、不认识的、\n"
            "              登记为借出却扫到的、重复扫到的图书；不写入图书馆\n"
            "  --report    把盘点结果另存为 PDF、.xlsx 或 CSV\n"
            "  fetch       联机编目：按 ISBN 依次向各个目标（z3950:主机:端口/数据库 或 "
            "sru:http://主机:端口/路径，\n"
            "              可加 ?syntax=unimarc|usmarc&charset=utf-8|gbk&timeout=秒）查询，取第一条记录，\n"
            "              按 MARC 导入的规则写入图书；ISBN=编号 指定图书编号\n"
            "  --target    要查询的目标，可以写多个，按顺序查询\n"
            "  --accounts  目标的帐号文件（每行“目标 用户名 密码”，只能由自己读取）\n"
            "  --from      扫描枪录下的 ISBN 文件，每行一个\n"
            "  --show      列出将要写入的图书，不写入\n");
    text += QStringLiteral(
        "  --version   显示版本和编入的程序库\n"
        "\n"
        "退出码：0 成功，1 失败或发现问题，2 用法错误。\n");
    // The closing notes tell a user of a smaller build why a format or a command is absent from
    // the text above.
    if (!features.xls)
        text += QStringLiteral("这个版本不读 .xls 工作簿：请在 Excel 里另存为 .xlsx。\n");
    if (!features.catalogue)
        text +=
            QStringLiteral("这个版本没有编入 MARC 记录、条码标签、盘点和联机编目（缺少 YAZ 和 Zint）。\n");
    return text + features.fullHelp + u'\n';
}

// The text for the running program; UsageTextFor takes the features as a parameter, so it can also
// be asked for any other set.
QString UsageText() {
    return UsageTextFor(ThisBuildsFeatures());
}

// Compares the second word of each synopsis line with the command. For `library-admin export
// books|readers|loans|overdue ...` that word is "export". An empty command matches each line and
// so gives the whole synopsis.
QStringList CommandUsage(const QString &usage, const QString &command) {
    QStringList lines;
    for (const QString &line : usage.split(u'\n')) {
        // Stops before the descriptions, which an empty command would otherwise list as well.
        if (line.isEmpty())
            break;
        QString synopsis = line.trimmed();
        // The first line carries the heading, three characters long; once it is cut off, the
        // command is the second word there as on the other lines.
        if (synopsis.startsWith(u"用法："))
            synopsis = synopsis.mid(3);
        if (command.isEmpty() || synopsis.section(u' ', 1, 1) == command)
            lines << QStringLiteral("      ") + synopsis;
    }
    // Whichever line came first gets the heading in place of its six spaces. Its three full-width
    // characters take six columns on a terminal, so the lines stay aligned. The test is needed
    // because lines[0] must not be read from an empty list.
    if (!lines.isEmpty())
        lines[0].replace(0, 6, QStringLiteral("用法："));
    return lines;
}

int UsageError(const QString &command, const QString &reason) {
    // An unknown command finds no lines, and the second call then fetches the synopsis of all
    // commands.
    QStringList lines = CommandUsage(UsageText(), command);
    if (lines.isEmpty())
        lines = CommandUsage(UsageText(), QString());
    // Goes to standard error, so an export redirected into a file does not get the complaint mixed
    // into its data.
    std::cerr << "library-admin: " << reason.toStdString() << '\n'
              << lines.join(u'\n').toStdString() << '\n'
              << "全部用法和说明：library-admin --help\n";
    return kExitUsage;
}

// Looks through the whole list for an option before it blames a plain word: for `extra --foo` it
// names --foo. Callers cut off the words they accept first, or a valid word could be reported.
QString LeftOverReason(const QStringList &left) {
    for (const QString &arg : left) {
        if (arg.startsWith(u'-'))
            return QStringLiteral("这个命令没有选项“%1”。").arg(arg);
    }
    // first() below needs a list with something in it.
    if (left.isEmpty())
        return QStringLiteral("缺少参数。");
    return QStringLiteral("多了参数“%1”。").arg(left.first());
}

// Expects the words that stood where the library should be, as typed, and is called once no
// location could be taken from them.
QString MissingLibraryReason(const QStringList &args) {
    // Must come before the general test for options, since --server begins with a dash too and
    // would be refused as a wrong option.
    if (!args.isEmpty() && args.first() == u"--server")
        return QStringLiteral("--server 后面缺少服务名。");
    if (!args.isEmpty() && args.first().startsWith(u'-'))
        return QStringLiteral("这里应该是图书馆（目录 DIR 或 --server SERVICE），不是选项“%1”。")
            .arg(args.first());
    return QStringLiteral("缺少图书馆（目录 DIR 或 --server SERVICE）。");
}

// Written as UTF-8 and without a flush, so lines may wait in the buffer while messages on standard
// error already appear.
void PrintLine(const QString &line) {
    std::cout << line.toStdString() << '\n';
}

// Returns the exit code so that a command can end with `return Failure(...)`.
int Failure(const QString &message) {
    std::cerr << "library-admin: " << message.toStdString() << '\n';
    return kExitFailure;
}

// Takes the first NAME only; a repeated one stays in args. The word after it is taken as the value
// whatever it looks like, even if it begins with a dash.
std::optional<QString> TakeValue(QStringList &args, const QString &name) {
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return std::nullopt;
    // NAME is the last word. It is removed all the same, and the caller has to test the returned
    // text for being empty to tell this from a value given.
    if (at + 1 >= args.size()) {
        args.removeAt(at);
        return QString();
    }
    // Copied before the removal, which would leave a reference into the list dangling.
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

// Removing each occurrence makes `--check --check` the same as one --check. Only the exact word
// counts, so `--check=1` stays in args.
bool TakeFlag(QStringList &args, const QString &flag) {
    return args.removeAll(flag) > 0;
}

// The exit code of work is passed on unchanged. On an exception the local objects of work are
// destroyed before the message is printed. Exceptions of types other than these two are not caught
// here.
int TellingFailures(const std::function<int()> &work) {
    try {
        return work();
    } catch (const TransferError &e) {
        return Failure(e.message());
    } catch (const DbError &e) {
        return Failure(e.description());
    }
}
