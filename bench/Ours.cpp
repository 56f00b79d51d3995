/*
 * Runs the program's own windows and commands in this process so that they can be timed. open()
 * builds and loads a search window; sort(), search() and the methods that read its grid then work
 * on that window, finding its controls by object name, so open() has to come before them. Lending
 * and returning need no window. Commands run synchronously while an AnsweringPresenter takes their
 * message boxes, and the prompts it collected decide whether the command counts as done; if not, a
 * std::runtime_error is thrown.
 */
#include "Ours.h"

#include "circulation/Lending.h"
#include "core/DataControl.h"
#include "notices/ShowMessage.h"
#include "queries/bookbrow.h"
#include "queries/frmreaderbrw.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMetaObject>
#include <QRadioButton>

#include <unistd.h>

#include <stdexcept>

namespace bench {
namespace {

// Answers every box as a librarian who gets on with the work: Ok, and Yes to a question.
class AnsweringPresenter : public MessagePresenter {
  public:
    // Takes over the message boxes for its own lifetime and keeps the presenter it displaced, so
    // it has to exist before the command runs, and nested ones have to end in reverse order.
    AnsweringPresenter() : previous_(SetMessagePresenter(this)) {}
    ~AnsweringPresenter() override { SetMessagePresenter(previous_); }
    MessageAnswer present(const Message &message) override {
        messages.push_back(message.prompt);
        return message.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    }
    QStringList messages;

  private:
    MessagePresenter *previous_;
};

// Matches both type and object name at any depth below the window, so a renamed control, or one of
// another class, ends in the exception and callers need no null check.
template <class T>
T *Control(QWidget *window, const char *name) {
    auto *control = window->findChild<T *>(QString::fromLatin1(name));
    if (!control)
        throw std::runtime_error(std::string("the window has no control ") + name);
    return control;
}

// The direct connection runs the slot before this returns, so its boxes are already recorded when
// the caller looks at them.
void Invoke(QWidget *window, const char *slot) {
    if (!QMetaObject::invokeMethod(window, slot, Qt::DirectConnection))
        throw std::runtime_error(std::string("the window has no command ") + slot);
}

// Compares the last prompt alone: questions answered on the way do no harm, but a command that
// showed no box at all has failed.
void ExpectOnly(const AnsweringPresenter &boxes, const QString &prompt, const char *command) {
    if (boxes.messages.isEmpty() || boxes.messages.last() != prompt)
        throw std::runtime_error(std::string(command) + " did not succeed: " +
                                 boxes.messages.join(QStringLiteral(" / ")).toStdString());
}

}  // namespace

OursSearchWindow::OursSearchWindow(Kind kind) : kind_(kind) {}
OursSearchWindow::~OursSearchWindow() = default;

int OursSearchWindow::open() {
    window_.reset();
    std::unique_ptr<SearchForm> window;
    if (kind_ == Kind::Books)
        window = std::make_unique<bookbrow>();
    else
        window = std::make_unique<frmreaderbrw>();
    // Loaded through the form's own type, because window_ holds it as a plain QWidget; if loading
    // throws, window_ stays empty.
    window->Form_Load();
    window_ = std::move(window);
    window_->resize(1280, 800);
    auto *grid = Control<QAbstractItemView>(window_.get(), "dg");
    // A model that fetches lazily is made to hold every row, as the librarian scrolling to the end
    // would make it.
    QAbstractItemModel *model = grid->model();
    while (model && model->canFetchMore({}))
        model->fetchMore({});
    WaitPainted(window_.get());
    return rowCount();
}

int OursSearchWindow::rowCount() const {
    return Control<QAbstractItemView>(window_.get(), "dg")->model()->rowCount();
}

void OursSearchWindow::sort(const QString &column) {
    Control<QComboBox>(window_.get(), "Combo2")->setEditText(column);
    Control<QRadioButton>(window_.get(), "Option1")->setChecked(true);
    AnsweringPresenter boxes;
    Invoke(window_.get(), "Command2_Click");
    if (!boxes.messages.isEmpty())
        throw std::runtime_error("sort failed: " + boxes.messages.join(QStringLiteral(" / ")).toStdString());
    WaitPainted(window_.get(), false);
}

// Finds the column by its header text; an unknown column or a grid without rows gives an empty
// string.
QString OursSearchWindow::firstCell(const QString &column) const {
    QAbstractItemModel *model = Control<QAbstractItemView>(window_.get(), "dg")->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == column)
            return model->index(0, c).data().toString();
    }
    return {};
}

int OursSearchWindow::search(const QString &column, const QString &text) {
    Control<QComboBox>(window_.get(), "Combo1")->setEditText(column);
    Control<QLineEdit>(window_.get(), "Text1")->setText(text);
    AnsweringPresenter boxes;
    Invoke(window_.get(), "Command1_Click");
    if (!boxes.messages.isEmpty())
        throw std::runtime_error("search failed: " +
                                 boxes.messages.join(QStringLiteral(" / ")).toStdString());
    return rowCount();
}

QString OursSearchWindow::statement() const {
    return Control<DataControl>(window_.get(), "Adodc1")->recordSource();
}

void OursSearchWindow::close() {
    window_.reset();
}

void OursLend(const LendPair &pair) {
    AnsweringPresenter boxes;
    LendBook(QString::fromStdString(pair.card), QString::fromStdString(pair.book));
    ExpectOnly(boxes, QStringLiteral("借阅成功"), "lending");
}

void OursReturn(const LendPair &pair) {
    AnsweringPresenter boxes;
    ReturnBook(QString::fromStdString(pair.card), QString::fromStdString(pair.book));
    ExpectOnly(boxes, QStringLiteral("还书成功"), "returning");
}

qint64 ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field is the resident size in pages: "5000 1200 ..." with pages of 4096 bytes
    // gives 1200 * 4096 = 4915200. An unreadable file gives 0.
    return fields.size() > 1 ? fields[1].toLongLong() * qint64(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace bench
