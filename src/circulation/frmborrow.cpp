#include "circulation/frmborrow.h"

#include "app/FormSupport.h"
#include "circulation/Lending.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

frmborrow::frmborrow(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"frmborrow"_s);
    setWindowTitle(u"借书操作"_s);
    c_ = BuildCirculationFrame(this, u"借书操作"_s, u"借书"_s);
    connect(c_.borrow, &QPushButton::clicked, this, &frmborrow::borrow_Click);
    connect(c_.Command2, &QPushButton::clicked, this, &frmborrow::Command2_Click);
}

void frmborrow::borrow_Click() {
    if (LendBook(c_.Text1->text(), c_.Text2->text())) {
        c_.Text1->setText(QString());
        c_.Text2->setText(QString());
    }
}

void frmborrow::Command2_Click() {
    UnloadForm(this);
}

void frmborrow::Form_Activate() {
    CentreFrame(this, c_.Frame1);
}

void frmborrow::keyPressEvent(QKeyEvent *event) {
    if (!PressCirculationKey(event, c_))
        QWidget::keyPressEvent(event);
}
