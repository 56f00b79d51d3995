#include "circulation/frmborrow.h"

#include "app/FormSupport.h"
#include "circulation/Lending.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

frmborrow::frmborrow(QWidget *parent) : QWidget(parent) {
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

// Enter presses the default button and Esc the cancel button wherever the focus is in the form;
// a focused button takes Enter itself.
void frmborrow::keyPressEvent(QKeyEvent *event) {
    if (PressOnEnter(event, c_.borrow))
        return;
    if (event->key() == Qt::Key_Escape)
        c_.Command2->click();
    else
        QWidget::keyPressEvent(event);
}
