#pragma once
// HTML written so that a value can only enter it escaped: markup comes only from string literals
// of the program's source (Fixed converts from nothing else), and every value goes through
// text(), attribute() or link(), which escape it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Html {
  public:
    // Markup as written in the source.
    class Fixed {
      public:
        template <std::size_t N>
        consteval Fixed(const char (&literal)[N]) : text_(literal, N - 1) {}
        std::string_view text() const { return text_; }

      private:
        std::string_view text_;
    };

    Html &fixed(Fixed markup);
    // A value as text between tags.
    Html &text(std::string_view utf8);
    Html &number(std::int64_t value);
    // ` name="value"`, the value escaped.
    Html &attribute(Fixed name, std::string_view value);
    // ` href="path?key=value&…"`, each key and value percent-encoded, then escaped.
    Html &link(Fixed path, const std::vector<std::pair<std::string_view, std::string>> &query = {});

    const std::string &markup() const { return out_; }
    std::string take() { return std::move(out_); }

    // A text percent-encoded for a URL's query: every byte but the unreserved ones.
    static std::string PercentEncoded(std::string_view bytes);

  private:
    void escaped(std::string_view value);
    std::string out_;
};
