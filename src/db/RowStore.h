#pragma once
// Compact storage for the rows a record set holds: each row is one blob in a chunked arena, its
// cells written one after another as (varint header, bytes). A large book table costs little more
// than its text. Rows stay in the order they were stored; a record set keeps its own order.

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RowStore {
  public:
    enum class CellKind : std::uint8_t { Null = 0, Text = 1, Integer = 2 };
    struct Cell {
        CellKind kind = CellKind::Null;
        std::string_view bytes;  // UTF-8 text, or the 8 bytes of a whole number
        qint64 integer() const;
        QString text() const;  // null as empty, numbers in decimal
    };

    // Builds the blob of one row; `rowid` leads it when the set is updatable.
    class RowBuilder {
      public:
        void clear() { blob_.clear(); }
        void addRowId(qint64 rowid);
        void addNull();
        void addText(std::string_view utf8);
        void addInteger(qint64 value);
        std::string_view blob() const { return blob_; }

      private:
        void header(std::size_t length, CellKind kind);
        std::string blob_;
    };

    RowStore(int columns, bool withRowIds);
    RowStore(RowStore &&) noexcept = default;
    RowStore &operator=(RowStore &&) noexcept = default;

    int rowCount() const { return int(rows_.size()); }
    int columnCount() const { return columns_; }
    void append(std::string_view blob);
    void replace(int row, std::string_view blob);
    Cell cell(int row, int column) const;
    qint64 rowId(int row) const;

  private:
    const char *store(std::string_view blob);

    int columns_;
    bool withRowIds_;
    std::vector<const char *> rows_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *free_ = nullptr;
    std::size_t freeBytes_ = 0;
};
