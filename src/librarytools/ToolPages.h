#pragma once
// The tools' pages, in the order the window lists them: one entry per page.

#include <QString>

#include <functional>
#include <vector>

class QWidget;

struct ToolPage {
    QString title;
    std::function<QWidget *()> make;
};

const std::vector<ToolPage> &ToolPages();
