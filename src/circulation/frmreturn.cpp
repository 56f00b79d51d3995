#include "circulation/frmreturn.h"

#include "circulation/Lending.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

frmreturn::frmreturn(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"frmreturn"_s);
    setWindowTitle(u"还书操作"_s);
    c_ = BuildCirculationFrame(this, u"还书操作"_s, u"还书"_s);
    connect(c_.borrow, &QPushButton::clicked, this, &frmreturn::borrow_Click);
    connect(c_.Command2, &QPushButton::clicked, this, &frmreturn::Command2_Click);
}

void frmreturn::borrow_Click() {
    if (ReturnBook(c_.Text1->text(), c_.Text2->text())) {
        c_.Text1->setText(QString());
        c_.Text2->setText(QString());
    }
}

// The cancel button of this window has no action: the window closes through its close box.
void frmreturn::Command2_Click() {}

void frmreturn::Form_Activate() {
    CentreFrame(this, c_.Frame1);
}

void frmreturn::keyPressEvent(QKeyEvent *event) {
    if (!PressCirculationKey(event, c_))
        QWidget::keyPressEvent(event);
}
