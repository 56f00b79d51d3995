/*
 * Sets up the shared circulation window so that its action button runs LendBook and its cancel
 * button unloads the window.
 */
#include "circulation/frmborrow.h"

#include "circulation/Lending.h"

using namespace Qt::Literals::StringLiterals;

frmborrow::frmborrow(QWidget *parent)
    : CirculationWindow({.objectName = u"frmborrow"_s, .caption = u"借书操作"_s, .actionText = u"借书"_s},
                        &LendBook, CancelButton::UnloadsTheWindow, parent) {}
