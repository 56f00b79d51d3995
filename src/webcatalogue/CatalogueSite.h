#pragma once
// The catalogue's pages: which address shows what, and each page's HTML. No transport here: the
// HTTP front hands in the path and the query's values and sends back what this answers.

#include "webcatalogue/Catalogue.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct WebRequest {
    std::string path;  // the address's path, as the HTTP library decoded it
    // The query's values as sent (decoded bytes: they may hold anything); the first of each key counts.
    std::vector<std::pair<std::string, std::string>> arguments;
    const std::string *argument(std::string_view key) const;
};

struct WebResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string cacheControl = "no-cache";
    std::string body;
};

class CatalogueSite {
  public:
    static constexpr std::size_t kPageSize = 20;
    // Results past this page are not shown: a narrower search finds them.
    static constexpr std::size_t kMaxPage = 500;
    static constexpr std::size_t kMaxQueryCharacters = 100;

    explicit CatalogueSite(std::function<CatalogueView()> view);
    WebResponse answer(const WebRequest &request) const;
    // A page for an answer the front makes itself (503, 429, 405, …).
    static WebResponse ErrorPage(int status, std::string_view heading, std::string_view detail);

  private:
    WebResponse searchPage(const WebRequest &request, const CatalogueView &view) const;
    WebResponse bookPage(const WebRequest &request, const CatalogueView &view) const;
    WebResponse newPage(const WebRequest &request, const CatalogueView &view) const;
    WebResponse browsePage(const CatalogueView &view) const;

    std::function<CatalogueView()> view_;
};
