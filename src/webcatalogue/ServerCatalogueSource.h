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

    // The server tells nothing cheaply: every poll reads the lent books and the newest book (both
    // through an index).
    bool mayHaveChanged() override { return true; }
    std::vector<CatalogueBook> booksAfter(std::int64_t after, int limit) override;
    NewestBook newestBook() override;
    std::int64_t bookCount() override;
    LentBooks lentBooks() override;
    std::string description() const override { return description_; }

  private:
    ConnectionPtr connection();

    QString service_;
    QList<std::pair<QByteArray, QByteArray>> keywords_;
    std::string description_;
    ConnectionPtr conn_;
};
