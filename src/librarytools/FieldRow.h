#pragma once
// A page's row of a captioned field: the caption, the field taking the room left, then its buttons.

#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <initializer_list>

inline QHBoxLayout *FieldRow(QWidget *parent, const QString &caption, QWidget *field,
                             std::initializer_list<QWidget *> buttons = {}) {
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(caption, parent));
    row->addWidget(field, 1);
    for (QWidget *button : buttons)
        row->addWidget(button);
    return row;
}
