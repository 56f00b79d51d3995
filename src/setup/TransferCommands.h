#pragma once
// library-admin import, export and report: a school's records in and out.

#include <QStringList>

int ImportCommand(const QStringList &args);
int ExportCommand(const QStringList &args);
int ReportCommand(const QStringList &args);
