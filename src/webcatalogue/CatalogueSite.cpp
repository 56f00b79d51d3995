/*
 * Answers the catalogue's web requests with whole HTML pages. CatalogueSite::answer picks a page
 * by path and hands it one CatalogueView, so the lists, counts and lent states on a page come from
 * the same moment. Each page method checks and reads its arguments, asks the view's index for
 * books, and writes through a PageWriter whose finish() makes the response. The helpers in the
 * unnamed namespace write the parts that pages share. Literals of this file go out through
 * fixed(); titles, names and visitors' words go through text(), attribute() or link().
 */
#include "webcatalogue/CatalogueSite.h"

#include "webcatalogue/Html.h"
#include "webcatalogue/Utf8Text.h"

#include <charconv>
#include <ctime>

namespace {

// Narrow phones first; a wide screen keeps lines short enough to read.
constexpr std::string_view kStyle = R"CSS(
*{box-sizing:border-box}
html{font-family:"Noto Sans CJK SC","Source Han Sans SC","PingFang SC","Microsoft YaHei",sans-serif;
 font-size:100%;line-height:1.6;color:#1a1a1a;background:#fff}
body{margin:0}
a{color:#0b4f9c}
a:focus,button:focus,input:focus,select:focus{outline:3px solid #f0a500;outline-offset:2px}
.skip{position:absolute;left:-999px}
.skip:focus{left:1rem;top:1rem;background:#fff;padding:.5rem;z-index:1}
header{background:#0b4f9c;color:#fff;padding:.6rem 1rem;display:flex;flex-wrap:wrap;gap:.4rem 1.5rem;
 align-items:baseline}
header a{color:#fff}
header .site{font-size:1.25rem;font-weight:bold;text-decoration:none}
header nav a{margin-right:1rem}
main{max-width:60rem;margin:0 auto;padding:1rem}
h1{font-size:1.5rem;margin:.5rem 0 1rem}
h2{font-size:1.15rem;margin:.5rem 0}
h3{font-size:1.1rem;margin:0 0 .3rem}
form.search{display:grid;gap:.6rem;grid-template-columns:1fr;margin-bottom:1.2rem}
form.search label{font-weight:bold;display:block;margin-bottom:.15rem}
input,select,button{font:inherit;width:100%;padding:.45rem .5rem;border:1px solid #767676;border-radius:4px}
button{background:#0b4f9c;color:#fff;border-color:#0b4f9c;cursor:pointer}
@media (min-width:40rem){
 form.search{grid-template-columns:minmax(12rem,3fr) minmax(7rem,1fr) minmax(7rem,1fr) auto;align-items:end}
 button{width:auto;padding:.45rem 1.5rem}
}
.count{margin:.5rem 0}
ol.books{list-style:none;padding:0;margin:0}
ol.books li{border-top:1px solid #ddd;padding:.8rem 0}
dl.facts{display:grid;grid-template-columns:auto 1fr;gap:.1rem .8rem;margin:.2rem 0}
dl.facts dt{color:#555}
dl.facts dd{margin:0;overflow-wrap:anywhere}
.in{color:#176b2c;font-weight:bold}
.out{color:#a4262c;font-weight:bold}
nav.pages{display:flex;flex-wrap:wrap;gap:1rem;margin:1.2rem 0;align-items:baseline}
ul.categories{columns:14rem;padding-left:1.2rem}
.message{background:#fff4ce;border-left:4px solid #f0a500;padding:.6rem 1rem}
footer{max-width:60rem;margin:2rem auto 1rem;padding:0 1rem;color:#555;font-size:.875rem}
)CSS";

// One entry of the search form's field list: value travels in the address as "field", label is
// what the visitor reads, and field is what the index is asked for.
struct FieldChoice {
    std::string_view value;
    Html::Fixed label;
    SearchField field;
};
// The first entry is the fallback of searchPage when "field" is missing or unknown, and the form
// lists the options in this order.
constexpr FieldChoice kFields[] = {
    {"all", "全部", SearchField::All},           {"title", "书名", SearchField::Title},
    {"author", "作者", SearchField::Author},     {"isbn", "ISBN", SearchField::Isbn},
    {"number", "图书编号", SearchField::Number},
};

// The page as a whole: head, the site's header, the main part the caller writes, the footer.
class PageWriter {
  public:
    // Writes everything up to the open main element, so the caller adds only the content. The view
    // is kept as a pointer and read again in finish(), so it must outlive the writer; null leaves
    // the footer without figures.
    PageWriter(std::string_view title, const CatalogueView *view) : view_(view) {
        html_.fixed("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n")
            .fixed("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>")
            .text(title)
            .fixed(" — 书目查询</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n")
            .fixed("<a class=\"skip\" href=\"#main\">跳到正文</a>\n")
            .fixed("<header><a class=\"site\" href=\"/\">书目查询</a>")
            .fixed("<nav aria-label=\"栏目\"><a href=\"/\">查询</a><a href=\"/new\">新书</a>")
            .fixed("<a href=\"/browse\">分类浏览</a></nav></header>\n<main id=\"main\">\n");
    }
    Html &html() { return html_; }
    // Must be the last call on a page: it closes what the constructor opened and takes the text
    // out as the response body.
    WebResponse finish(int status = 200) {
        html_.fixed("</main>\n<footer>");
        if (view_) {
            const std::time_t t = std::chrono::system_clock::to_time_t(view_->readAt);
            std::tm local{};
            // Gives the time in the server's own time zone. localtime_r fills the caller's struct,
            // where localtime would use one shared by all threads.
            localtime_r(&t, &local);
            char when[32];
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
            html_.fixed("馆藏 ")
                .number(static_cast<std::int64_t>(view_->index->size()))
                .fixed(" 本，数据更新于 ")
                .text(when);
        }
        html_.fixed("</footer>\n</body>\n</html>\n");
        WebResponse response;
        response.status = status;
        response.body = html_.take();
        return response;
    }

  private:
    Html html_;
    const CatalogueView *view_;
};

// A book is lent exactly when its rowid is a key in view.lent. The mapped text supplies the due
// date: its first ten bytes are shown, so "2024-05-01 18:00" gives "2024-05-01". With fewer than
// ten bytes the page says only that the book is lent. The result for lent is set on every path,
// for the caller's choice of style.
std::string Availability(const CatalogueView &view, std::int64_t rowid, bool &lent) {
    const auto it = view.lent->find(rowid);
    lent = it != view.lent->end();
    if (!lent)
        return "在馆";
    if (it->second.size() < 10)
        return "借出";
    return "借出（应还日期 " + it->second.substr(0, 10) + "）";
}

// Leaves out the label along with an empty value, so a book with missing details shows no blank
// rows. Belongs inside an open dl.
void Fact(Html &html, Html::Fixed label, std::string_view value) {
    if (value.empty())
        return;
    html.fixed("<dt>").fixed(label).fixed("</dt><dd>").text(value).fixed("</dd>");
}

// Unlike Fact, this row is always written. The classes "out" and "in" are the ones kStyle colours.
void StatusFact(Html &html, const CatalogueView &view, std::int64_t rowid) {
    bool lent = false;
    const std::string status = Availability(view, rowid, lent);
    html.fixed("<dt>状态</dt><dd class=\"").fixed(lent ? Html::Fixed("out") : Html::Fixed("in")).fixed("\">");
    html.text(status).fixed("</dd>");
}

// One book of a list: its title links to its page.
void BookItem(Html &html, const CatalogueView &view, std::uint32_t index, bool withStocked) {
    // The index is a position in this view's SearchIndex, so it must come from a search of the
    // same view. Lent books are keyed by rowid instead, which is why the status below takes
    // b.rowid.
    const CatalogueBook b = view.index->book(index);
    html.fixed("<li><h3><a").link("/book", {{"n", b.number}}).fixed(">").text(b.title).fixed("</a></h3>");
    html.fixed("<dl class=\"facts\">");
    Fact(html, "作者", b.author);
    Fact(html, "出版社", b.publisher);
    Fact(html, "出版日期", b.published);
    Fact(html, "分类", b.category);
    if (withStocked)
        Fact(html, "入库时间", b.stocked);
    StatusFact(html, view, b.rowid);
    html.fixed("</dl></li>\n");
}

// Reads "page", counted from 1. The whole text must be a number: "3" gives 3, while "3x", "-1",
// "0", an empty text and a number too large for size_t all give 1. The cap at kMaxPage also bounds
// the offset that callers compute from the result.
std::size_t PageNumber(const WebRequest &request) {
    const std::string *text = request.argument("page");
    std::size_t page = 1;
    if (text) {
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), page);
        if (error != std::errc() || end != text->data() + text->size() || page == 0)
            page = 1;
    }
    return std::min(page, CatalogueSite::kMaxPage);
}

// "找到 N 本书" with the pages' links, keeping the other values of the query.
void Pages(Html &html, Html::Fixed path, std::vector<std::pair<std::string_view, std::string>> query,
           std::size_t page, std::size_t count) {
    // Rounds up: if a page held 20 books, 41 books would give 60 / 20 = 3 pages and 40 would give
    // 59 / 20 = 2. No books still count as one page, and a single page needs no links.
    const std::size_t pages =
        std::max<std::size_t>(1, (count + CatalogueSite::kPageSize - 1) / CatalogueSite::kPageSize);
    if (pages <= 1)
        return;
    // The text names the true number of pages, but links stop at kMaxPage, because PageNumber
    // turns any higher number back into kMaxPage.
    const std::size_t shown = std::min(pages, CatalogueSite::kMaxPage);
    html.fixed("<nav class=\"pages\" aria-label=\"分页\">");
    // One slot for the page number, overwritten before each link. The query was passed by value,
    // so the caller's list stays as it was.
    query.emplace_back("page", std::string());
    if (page > 1) {
        query.back().second = std::to_string(page - 1);
        html.fixed("<a rel=\"prev\"").link(path, query).fixed(">上一页</a>");
    }
    html.fixed("<span>第 ").number(static_cast<std::int64_t>(page)).fixed(" 页，共 ");
    html.number(static_cast<std::int64_t>(pages)).fixed(" 页</span>");
    // Compared with shown, not pages: on the last page that can be reached, a further link would
    // only lead back to the same page.
    if (page < shown) {
        query.back().second = std::to_string(page + 1);
        html.fixed("<a rel=\"next\"").link(path, query).fixed(">下一页</a>");
    }
    html.fixed("</nav>\n");
    // Appears only on the last reachable page, when more books match than the pages can list.
    if (pages > shown && page == shown)
        html.fixed("<p class=\"message\">只列出前 ")
            .number(static_cast<std::int64_t>(shown * CatalogueSite::kPageSize))
            .fixed(" 本，请把查询的范围缩小一些。</p>\n");
}

// Writes the form filled in with the visitor's own values, so a search can be refined. It uses
// GET, which keeps the search in the address, where the links of Pages repeat it. The maxlength
// binds only the browser; searchPage checks the length again through BadValue.
void SearchForm(Html &html, const CatalogueView &view, std::string_view text, std::string_view field,
                std::string_view category) {
    html.fixed("<form class=\"search\" action=\"/search\" method=\"get\" role=\"search\">\n");
    html.fixed(
            "<div><label for=\"q\">查找</label><input id=\"q\" name=\"q\" type=\"search\" maxlength=\"100\"")
        .fixed(" placeholder=\"书名、作者、ISBN 或图书编号的一部分\"")
        .attribute("value", text)
        .fixed("></div>\n");
    html.fixed("<div><label for=\"field\">查找范围</label><select id=\"field\" name=\"field\">");
    for (const FieldChoice &choice : kFields) {
        html.fixed("<option").attribute("value", choice.value);
        // searchPage passes the value of an entry of kFields, so one option matches even if the
        // visitor sent an unknown field.
        if (choice.value == field)
            html.fixed(" selected");
        html.fixed(">").fixed(choice.label).fixed("</option>");
    }
    html.fixed("</select></div>\n");
    html.fixed(
        "<div><label for=\"cat\">分类</label><select id=\"cat\" name=\"cat\"><option "
        "value=\"\">全部分类</option>");
    for (const SearchIndex::Category &c : view.index->categories()) {
        html.fixed("<option").attribute("value", c.name);
        // Names are compared with case folded, so an address with cat=novel selects a category
        // named "Novel". If none matches, the browser shows the first option, all categories.
        if (!category.empty() && Utf8Text::FoldCase(c.name) == Utf8Text::FoldCase(category))
            html.fixed(" selected");
        html.fixed(">").text(c.name).fixed("</option>");
    }
    html.fixed("</select></div>\n<div><button type=\"submit\">查询</button></div>\n</form>\n");
}

// A value the visitor sent: well-formed text of at most `limit` characters, else an answer.
std::optional<WebResponse> BadValue(const std::string *value, std::size_t limit) {
    // An argument that was not sent is no error; the callers deal with its absence themselves.
    if (!value)
        return std::nullopt;
    // Comes before the length check, so that characters are counted only in text that passed here.
    if (!Utf8Text::IsCleanText(*value))
        return CatalogueSite::ErrorPage(400, "查询的文字无效", "查询的文字中有不能识别的字符，请重新输入。");
    // Counts characters, not bytes: a common Chinese character takes three bytes in UTF-8, so a
    // byte limit would allow only a third as many. Exactly limit characters still pass. The
    // message and the form's maxlength both spell out 100 and have to follow any change of the
    // limit.
    if (Utf8Text::CharacterCount(*value) > limit)
        return CatalogueSite::ErrorPage(400, "查询的文字太长", "查询的文字最多 100 个字，请缩短后再查。");
    return std::nullopt;
}

}  // namespace

// The first match wins if a key was sent twice. Null means the key was not sent, which differs
// from an empty value. The pointer leads into arguments and is good only while the request stays
// unchanged.
const std::string *WebRequest::argument(std::string_view key) const {
    for (const auto &[k, v] : arguments)
        if (k == key)
            return &v;
    return nullptr;
}

CatalogueSite::CatalogueSite(std::function<CatalogueView()> view) : view_(std::move(view)) {}

// Needs no catalogue view, so BadValue can use it as well; the null view leaves the stock and the
// time out of the footer. The heading is also the page's title.
WebResponse CatalogueSite::ErrorPage(int status, std::string_view heading, std::string_view detail) {
    PageWriter page(heading, nullptr);
    page.html().fixed("<h1>").text(heading).fixed("</h1>\n<p class=\"message\">").text(detail);
    page.html().fixed("</p>\n<p><a href=\"/\">回到查询页</a></p>\n");
    return page.finish(status);
}

WebResponse CatalogueSite::answer(const WebRequest &request) const {
    if (request.path == "/style.css") {
        WebResponse css;
        css.contentType = "text/css; charset=utf-8";
        // Browsers may keep the style for an hour, so after a change to kStyle some visitors see
        // new pages with the old style for that long.
        css.cacheControl = "max-age=3600";
        css.body = kStyle;
        return css;
    }
    // Taken once per request and held until the page is written. Its shared pointers keep this
    // index and these lent books alive even if a refresh puts a new view in place meanwhile. The
    // style above is answered without it.
    const CatalogueView view = view_();
    if (request.path == "/" || request.path == "/search")
        return searchPage(request, view);
    if (request.path == "/book")
        return bookPage(request, view);
    if (request.path == "/new")
        return newPage(request, view);
    if (request.path == "/browse")
        return browsePage(view);
    // Paths are compared exactly, so "/book/" with a slash at the end lands here too.
    return ErrorPage(404, "找不到这个页面", "这个地址上没有页面。");
}

WebResponse CatalogueSite::searchPage(const WebRequest &request, const CatalogueView &view) const {
    const std::string *text = request.argument("q");
    const std::string *categoryText = request.argument("cat");
    // Both texts are checked before anything is written, so a bad value gives an error page alone
    // and not half a result page.
    for (const std::string *value : {text, categoryText})
        if (auto bad = BadValue(value, kMaxQueryCharacters))
            return *bad;
    const std::string *fieldText = request.argument("field");
    // An unknown field is not an error: the search then covers what the first entry of kFields
    // names.
    const FieldChoice *field = &kFields[0];
    for (const FieldChoice &choice : kFields)
        if (fieldText && choice.value == *fieldText)
            field = &choice;
    // From here on the trimmed texts are used in the title, the form, the search and the page
    // links alike. A text with nothing left after trimming counts as not given.
    const std::string query = text ? std::string(Utf8Text::Trimmed(*text)) : std::string();
    const std::string category = categoryText ? std::string(Utf8Text::Trimmed(*categoryText)) : std::string();

    PageWriter page(query.empty() ? std::string_view("书目查询") : std::string_view(query), &view);
    Html &html = page.html();
    html.fixed("<h1>书目查询</h1>\n");
    SearchForm(html, view, query, field->value, category);
    // Only when both are empty is there nothing to search for. A category alone lists its books,
    // which the links of browsePage and bookPage rely on.
    if (query.empty() && category.empty()) {
        html.fixed("<p>输入书名、作者、ISBN 或图书编号的任意一部分，例如“楼梦”可以找到《红楼梦》。</p>\n");
        return page.finish();
    }

    SearchQuery search{query, field->field, std::nullopt, 0, kPageSize};
    std::size_t pageNumber = PageNumber(request);
    SearchResult result;
    if (!category.empty()) {
        search.category = view.index->findCategory(category);
        // Stops here because an unset category is also how a search without a category runs; going
        // on would list books from every category.
        if (!search.category) {
            html.fixed("<p class=\"count\" role=\"status\">没有“").text(category).fixed("”这个分类。</p>\n");
            return page.finish();
        }
    }
    // Pages count from 1 and offsets from 0: with 20 to a page, page 3 starts at offset 40.
    search.offset = (pageNumber - 1) * kPageSize;
    result = view.index->search(search);
    if (result.books.empty() && result.count > 0) {  // past the last page: show the last
        // The count covers all matches, not just this page's books, so the last page can be worked
        // out from it. With 20 to a page, 45 matches and page=9, offset 160 finds no books; (45 +
        // 19) / 20 = 3 leads to offset 40 and the last five. Both pageNumber and search.offset
        // must be updated, since the range and the page links below are written from them.
        pageNumber = std::min((result.count + kPageSize - 1) / kPageSize, kMaxPage);
        search.offset = (pageNumber - 1) * kPageSize;
        result = view.index->search(search);
    }
    html.fixed("<h2 class=\"count\" role=\"status\">");
    if (result.count == 0) {
        html.fixed("没有找到符合条件的书。</h2>\n");
        return page.finish();
    }
    html.fixed("找到 ").number(static_cast<std::int64_t>(result.count)).fixed(" 本书");
    // Gives the range only when there is more than one page. Offset 40 with five books reads
    // 41–45.
    if (result.count > kPageSize)
        html.fixed("，这是第 ")
            .number(static_cast<std::int64_t>(search.offset + 1))
            .fixed("–")
            .number(static_cast<std::int64_t>(search.offset + result.books.size()))
            .fixed(" 本");
    html.fixed("</h2>\n<ol class=\"books\">\n");
    for (const std::uint32_t b : result.books)
        BookItem(html, view, b, false);
    html.fixed("</ol>\n");
    // Passes on the values actually used, so the next page repeats the same search even if the
    // visitor's field was unknown. Pages adds the page number itself.
    Pages(html, "/search", {{"q", query}, {"field", std::string(field->value)}, {"cat", category}},
          pageNumber, result.count);
    return page.finish();
}

WebResponse CatalogueSite::bookPage(const WebRequest &request, const CatalogueView &view) const {
    const std::string *number = request.argument("n");
    if (auto bad = BadValue(number, kMaxQueryCharacters))
        return *bad;
    // A missing number and an unknown one both end in the 404 below. The number is looked up as
    // sent, without trimming, because the links of BookItem carry it exactly as the book has it.
    const auto index = number ? view.index->findNumber(*number) : std::nullopt;
    if (!index)
        return ErrorPage(404, "找不到这本书", "馆藏中没有这个图书编号的书，它可能已经注销。");
    const CatalogueBook b = view.index->book(*index);
    PageWriter page(b.title, &view);
    Html &html = page.html();
    html.fixed("<h1>").text(b.title).fixed("</h1>\n<dl class=\"facts\">");
    Fact(html, "作者", b.author);
    Fact(html, "出版社", b.publisher);
    Fact(html, "出版日期", b.published);
    Fact(html, "ISBN", b.isbn);
    Fact(html, "图书编号", b.number);
    if (!b.category.empty()) {
        // The link carries the trimmed name, as searchPage trims what it receives, while the
        // visible text stays as the book has it.
        html.fixed("<dt>分类</dt><dd><a")
            .link("/search", {{"cat", std::string(Utf8Text::Trimmed(b.category))}});
        html.fixed(">").text(b.category).fixed("</a></dd>");
    }
    Fact(html, "入库时间", b.stocked);
    StatusFact(html, view, b.rowid);
    html.fixed("</dl>\n<p><a href=\"/\">查询其他的书</a></p>\n");
    return page.finish();
}

WebResponse CatalogueSite::newPage(const WebRequest &request, const CatalogueView &view) const {
    PageWriter page("新书", &view);
    Html &html = page.html();
    html.fixed("<h1>新书</h1>\n");
    std::size_t pageNumber = PageNumber(request);
    SearchResult result = view.index->newest((pageNumber - 1) * kPageSize, kPageSize);
    // Same step back as in searchPage: a page number past the end shows the last page instead of
    // an empty list. An empty library has a count of 0 and skips this.
    if (result.books.empty() && result.count > 0) {
        pageNumber = std::min((result.count + kPageSize - 1) / kPageSize, kMaxPage);
        result = view.index->newest((pageNumber - 1) * kPageSize, kPageSize);
    }
    if (result.count == 0) {
        html.fixed("<p class=\"count\" role=\"status\">馆藏中还没有书。</p>\n");
        return page.finish();
    }
    html.fixed("<h2 class=\"count\">馆藏 ").number(static_cast<std::int64_t>(result.count));
    html.fixed(" 本，最近入库的排在前面</h2>\n<ol class=\"books\">\n");
    for (const std::uint32_t b : result.books)
        BookItem(html, view, b, true);
    html.fixed("</ol>\n");
    // The list takes no search values, so its links carry only the page number.
    Pages(html, "/new", {}, pageNumber, result.count);
    return page.finish();
}

WebResponse CatalogueSite::browsePage(const CatalogueView &view) const {
    PageWriter page("分类浏览", &view);
    Html &html = page.html();
    html.fixed("<h1>分类浏览</h1>\n");
    const auto &categories = view.index->categories();
    if (categories.empty()) {
        html.fixed("<p>馆藏中的书还没有分类。</p>\n");
        return page.finish();
    }
    html.fixed("<ul class=\"categories\">\n");
    for (const SearchIndex::Category &c : categories) {
        // Links to a search with nothing but the category, which searchPage answers with the books
        // of that category.
        html.fixed("<li><a").link("/search", {{"cat", c.name}}).fixed(">").text(c.name).fixed("</a>（");
        html.number(static_cast<std::int64_t>(c.books)).fixed(" 本）</li>\n");
    }
    html.fixed("</ul>\n");
    return page.finish();
}
