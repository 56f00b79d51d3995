#pragma once
// library-admin fetch: books by their ISBN from union catalogues (Z39.50, SRU).

#include <QStringList>

int FetchCommand(const QStringList &arguments);
