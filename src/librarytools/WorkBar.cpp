/*
 * Follows one CommandRun on screen: begin() shows the line with a busy bar, progressed turns it
 * into a measured one, and finished hides it. The connections are made once, in the constructor,
 * so begin() only resets what the last run left behind. 取消 does not hide the line itself; it stays
 * until finished arrives.
 */
#include "librarytools/WorkBar.h"

#include "librarytools/CommandRun.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

WorkBar::WorkBar(CommandRun *run, QWidget *parent)
    : QWidget(parent),
      text(new QLabel(this)),
      bar(new QProgressBar(this)),
      cancelButton(new QPushButton(u"取消"_s, this)) {
    setObjectName(u"workBar"_s);
    text->setObjectName(u"workText"_s);
    bar->setObjectName(u"workProgress"_s);
    cancelButton->setObjectName(u"cancelButton"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    layout->addWidget(bar, 1);
    layout->addWidget(cancelButton);
    hide();
    connect(cancelButton, &QPushButton::clicked, this, [this, run] {
        run->cancel();
        cancelButton->setEnabled(false);
        text->setText(u"正在取消……"_s);
    });
    connect(run, &CommandRun::progressed, this, [this](qint64 done, qint64 total) {
        // A bar counts in int: large totals are shown in proportion.
        const double scale = total > 1000000 ? 1000000.0 / double(total) : 1.0;
        // A total of 4000000 gives a scale of 0.25: the range ends at 1000000, and 2000000 done
        // stands at 500000. The text keeps the true counts.
        bar->setRange(0, int(double(total) * scale));
        bar->setValue(int(double(done) * scale));
        text->setText(u"%1：%2 / %3 %4"_s.arg(what_).arg(done).arg(total).arg(unit_));
    });
    connect(run, &CommandRun::finished, this, [this] { hide(); });
}

void WorkBar::begin(const QString &what, const QString &unit) {
    what_ = what;
    unit_ = unit;
    text->setText(what + u"……"_s);
    // An empty range makes the bar a busy indicator until progressed brings a total.
    bar->setRange(0, 0);
    // A cancelled run left the button disabled.
    cancelButton->setEnabled(true);
    show();
}
