/*
 * Sets up the shared circulation window so that its action button runs ReturnBook, with Esc and
 * the cancel button leaving it open.
 */
#include "circulation/frmreturn.h"

#include "circulation/Lending.h"

using namespace Qt::Literals::StringLiterals;

frmreturn::frmreturn(QWidget *parent)
    : CirculationWindow({.objectName = u"frmreturn"_s, .caption = u"还书操作"_s, .actionText = u"还书"_s},
                        &ReturnBook, CancelButton::DoesNothing, parent) {}
