#pragma once
// The library on a PostgreSQL server, read through the catalogue's view as a member of the
// library's catalogue group: the books' public columns and the loans' due times, nothing else.

#include "webcatalogue/CatalogueSource.h"

#include "db/Connection.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

class ServerCatalogueSource : public CatalogueSource {
  public:
    // Connects with the service's keywords (its user is the catalogue's own login role, its
    // password in that user's .pgpass); throws std::runtime_error.
    ServerCatalogueSource(const QString &service, const QList<std::pair<QByteArray, QByteArray>> &keywords);

    // Whether a transaction that writes has begun or ended on the server since the last look: its
    // current snapshot (no table read, nothing asked of the desks). A read of the catalogue's own
    // never changes it.
    StoreChange mayHaveChanged() override;
    std::vector<CatalogueBook> booksAfter(std::int64_t after, int limit) override;
    NewestBook newestBook() override;
    std::int64_t bookCount() override;
    LentBooks lentBooks(const NumberOf &numberOf) override;
    std::string description() const override { return description_; }

  private:
    ConnectionPtr connection();

    QString service_;
    QList<std::pair<QByteArray, QByteArray>> keywords_;
    std::string description_;
    ConnectionPtr conn_;
    std::string snapshot_;  // empty before the first look and after a lost connection
};
